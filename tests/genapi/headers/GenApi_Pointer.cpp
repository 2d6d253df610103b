// The header compiles on its own.
#include <GenApi/Pointer.h>
