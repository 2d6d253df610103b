#pragma once
// Event adapters hand event messages to the event ports of a node map (Port nodes with an
// EventID); the features behind those ports are invalidated and their callbacks fire in the
// delivering thread. Not thread-safe against concurrent attach and detach.
#include <GenApi/INodeMap.h>
#include <memory>

namespace GenApi {

class CEventAdapter {
public:
    virtual ~CEventAdapter();
    // Attaching a second map replaces the first.
    virtual void AttachNodeMap(INodeMap* pNodeMap);
    virtual void DetachNodeMap();

protected:
    explicit CEventAdapter(INodeMap* pNodeMap);
    // Delivers the payload to every event port whose EventID equals EventID.
    void DeliverToPorts(const uint8_t* pData, uint32_t NumBytes, uint64_t EventID);

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Event ID given by the transport layer with the payload (GenTL EVENT_REMOTE_DEVICE).
class CEventAdapterGeneric : public CEventAdapter {
public:
    explicit CEventAdapterGeneric(INodeMap* pNodeMap = nullptr);
    // Unknown IDs are ignored; a payload of 0 bytes only invalidates the event's features.
    void DeliverMessage(const uint8_t msg[], uint32_t numBytes, uint64_t EventID);
    // The EventID as hexadecimal text (with or without "0x").
    void DeliverMessage(const uint8_t msg[], uint32_t numBytes, const gcstring& EventID);
};

} // namespace GenApi
