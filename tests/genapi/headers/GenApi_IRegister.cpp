// The header compiles on its own.
#include <GenApi/IRegister.h>
