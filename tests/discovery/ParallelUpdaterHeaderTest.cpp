// The header stands on its own.
#include "ParallelUpdater.h"
