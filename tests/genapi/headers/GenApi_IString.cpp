// The header compiles on its own.
#include <GenApi/IString.h>
