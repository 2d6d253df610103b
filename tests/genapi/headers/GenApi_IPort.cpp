// The header compiles on its own.
#include <GenApi/IPort.h>
