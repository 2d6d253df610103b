// The header stands on its own.
#include "Updater.h"
