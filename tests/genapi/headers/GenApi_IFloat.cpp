// The header compiles on its own.
#include <GenApi/IFloat.h>
