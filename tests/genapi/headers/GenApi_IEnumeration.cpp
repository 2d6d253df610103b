// The header compiles on its own.
#include <GenApi/IEnumeration.h>
