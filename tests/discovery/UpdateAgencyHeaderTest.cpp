// The header stands on its own.
#include "UpdateAgency.h"
