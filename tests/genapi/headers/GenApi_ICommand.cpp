// The header compiles on its own.
#include <GenApi/ICommand.h>
