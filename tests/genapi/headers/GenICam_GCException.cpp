// The header compiles on its own.
#include <GenICam/GCException.h>
