// The header compiles on its own.
#include <GenApi/NodeMapRef.h>
