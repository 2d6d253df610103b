// The header compiles on its own.
#include <GenApi/NodeCallback.h>
