// The header compiles on its own.
#include <GenApi/INode.h>
