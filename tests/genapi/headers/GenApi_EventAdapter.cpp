// The header compiles on its own.
#include <GenApi/EventAdapter.h>
