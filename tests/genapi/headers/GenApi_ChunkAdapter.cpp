// The header compiles on its own.
#include <GenApi/ChunkAdapter.h>
