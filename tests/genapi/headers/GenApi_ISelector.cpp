// The header compiles on its own.
#include <GenApi/ISelector.h>
