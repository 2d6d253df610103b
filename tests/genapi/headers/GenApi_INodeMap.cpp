// The header compiles on its own.
#include <GenApi/INodeMap.h>
