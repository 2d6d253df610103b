// The header compiles on its own.
#include <GenApi/IEnumEntry.h>
