// The header compiles on its own.
#include <GenApi/IValue.h>
