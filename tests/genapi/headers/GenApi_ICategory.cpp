// The header compiles on its own.
#include <GenApi/ICategory.h>
