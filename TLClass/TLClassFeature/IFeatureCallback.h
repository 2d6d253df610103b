#pragma once
// The callback through which CFeatureControl reports a feature change.

namespace GenApi {
class INode;
}

class IFeatureCallback {
public:
    virtual ~IFeatureCallback() = default;
    // Called after the node changed or was invalidated, synchronously in the thread that
    // caused it and while the engine holds the node map's lock: it must not wait for another
    // thread that needs the same node map. It must not throw.
    virtual void DoOnFeatureCallback(GenApi::INode* pNode) = 0;
    // A complete, independent heap copy, owned by the caller. A registration keeps only such
    // a copy, never the object it was given.
    virtual IFeatureCallback* Clone() const = 0;
};
