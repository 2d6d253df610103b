// The header compiles on its own.
#include <GenApi/IInteger.h>
