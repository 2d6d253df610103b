// The header stands on its own, and its contract holds at compile time: the wrapper is the
// interface the modules hand out, and it owns its callbacks, so it cannot be copied.
#include "FeatureControl.h"

#include <type_traits>

static_assert(std::is_base_of<IFeatureControl, CFeatureControl>::value, "modules hand the wrapper out as IFeatureControl");
static_assert(!std::is_copy_constructible<CFeatureControl>::value && !std::is_copy_assignable<CFeatureControl>::value,
              "a copy would share the registered callbacks");
static_assert(std::has_virtual_destructor<IFeatureControl>::value, "deleted through the interface");
