// The header compiles on its own.
#include <GenApi/GenApi.h>
