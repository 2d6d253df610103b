#pragma once
#include <GenApi/IValue.h>

namespace GenApi {

class ICategory : virtual public IValue {
public:
    // The features of the category in file order (pFeature); replaces the list.
    virtual void GetFeatures(FeatureList_t& Features) = 0;
};

} // namespace GenApi
