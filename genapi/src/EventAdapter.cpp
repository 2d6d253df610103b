#include <GenApi/EventAdapter.h>

#include "NodeMap.h"
#include "PortNode.h"

#include <cstdlib>

namespace GenApi {

struct CEventAdapter::Impl {
    detail::CNodeMap* map = nullptr;
    std::vector<detail::CPortNode*> ports;
};

CEventAdapter::CEventAdapter(INodeMap* pNodeMap) : m_impl(std::make_unique<Impl>()) {
    if (pNodeMap) AttachNodeMap(pNodeMap);
}

CEventAdapter::~CEventAdapter() = default;

void CEventAdapter::AttachNodeMap(INodeMap* pNodeMap) {
    auto* map = dynamic_cast<detail::CNodeMap*>(pNodeMap);
    if (pNodeMap && !map) GENAPI_THROW(InvalidArgumentException, "the node map was not built by this engine");
    m_impl->map = map;
    m_impl->ports.clear();
    if (!map) return;
    for (detail::CPortNode* p : map->Ports())
        if (p->IsEventPort()) m_impl->ports.push_back(p);
}

void CEventAdapter::DetachNodeMap() {
    m_impl->map = nullptr;
    m_impl->ports.clear();
}

void CEventAdapter::DeliverToPorts(const uint8_t* pData, uint32_t NumBytes, uint64_t EventID) {
    if (!m_impl->map) GENAPI_THROW(LogicalErrorException, "no node map is attached to the event adapter");
    if (!pData && NumBytes) GENAPI_THROW(InvalidArgumentException, "null event payload");
    detail::CNodeMap::CScope scope(m_impl->map);
    for (detail::CPortNode* p : m_impl->ports)
        if (p->EventId() == EventID) p->SetEventData(pData, NumBytes);
}

CEventAdapterGeneric::CEventAdapterGeneric(INodeMap* pNodeMap) : CEventAdapter(pNodeMap) {}

void CEventAdapterGeneric::DeliverMessage(const uint8_t msg[], uint32_t numBytes, uint64_t EventID) {
    DeliverToPorts(msg, numBytes, EventID);
}

void CEventAdapterGeneric::DeliverMessage(const uint8_t msg[], uint32_t numBytes, const gcstring& EventID) {
    char* end = nullptr;
    const uint64_t id = std::strtoull(EventID.c_str(), &end, 16);
    if (end == EventID.c_str()) GENAPI_THROW(InvalidArgumentException, "event ID '" + EventID + "' is no hexadecimal number");
    DeliverToPorts(msg, numBytes, id);
}

} // namespace GenApi
