#pragma once
// Symbols of the public interface are exported; everything else stays hidden.
#if defined(VEXA_BUILDING_LIBRARY)
#define VEXA_API __attribute__((visibility("default")))
#else
#define VEXA_API __attribute__((visibility("default")))
#endif
