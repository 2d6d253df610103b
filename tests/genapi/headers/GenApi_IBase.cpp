// The header compiles on its own.
#include <GenApi/IBase.h>
