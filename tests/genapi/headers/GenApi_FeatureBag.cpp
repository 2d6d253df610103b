// The header compiles on its own.
#include <GenApi/FeatureBag.h>
