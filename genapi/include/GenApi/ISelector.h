#pragma once
#include <GenApi/IBase.h>

namespace GenApi {

// Implemented by every value node: which features this one selects (pSelected) and which
// select it.
class ISelector : virtual public IBase {
public:
    virtual bool IsSelector() const = 0;
    virtual void GetSelectedFeatures(FeatureList_t& Features) const = 0;
    virtual void GetSelectingFeatures(FeatureList_t& Features) const = 0;
};

} // namespace GenApi
