// The header compiles on its own.
#include <GenApi/Types.h>
