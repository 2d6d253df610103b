// The header compiles on its own.
#include <GenApi/IBoolean.h>
