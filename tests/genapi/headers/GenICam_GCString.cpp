// The header compiles on its own.
#include <GenICam/GCString.h>
