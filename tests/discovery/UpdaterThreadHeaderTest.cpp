// The header stands on its own.
#include "UpdaterThread.h"
