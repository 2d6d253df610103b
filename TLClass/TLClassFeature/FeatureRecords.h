#pragma once
// Records returned by the range and enumeration queries of CFeatureControl. Plain values; a
// default record is all zero (texts empty).

#include <cstdint>
#include <string>

struct FEATURE_INT_RANGE {
    int64_t nMin = 0;
    int64_t nMax = 0;
    int64_t nInc = 0;
    uint8_t reserved[32] = {};
};

struct FEATURE_FLOAT_RANGE {
    double dMin = 0.0;
    double dMax = 0.0;
    double dInc = 0.0;  // 0.0 when the feature has no increment
    std::string strUnit;
    uint8_t bIncIsValid = 0;  // 1 when the feature has an increment
    uint8_t reserved[32] = {};
};

struct FEATURE_ENUM_ENTRY {
    int64_t nValue = 0;       // the entry's integer value
    std::string strSymbolic;  // symbolic name, as used to select the entry by name
    std::string strDisplayName;
    uint32_t reserved[8] = {};
};
