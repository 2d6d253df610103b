// The header stands on its own.
#include "Broadcast.h"
