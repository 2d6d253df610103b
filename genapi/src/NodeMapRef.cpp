#include <GenApi/NodeMapRef.h>

#include "NodeMap.h"
#include "Throw.h"

#include <fstream>
#include <sstream>

namespace GenApi {

CNodeMapRef::CNodeMapRef(const gcstring& DeviceName) : m_deviceName(DeviceName) {}
CNodeMapRef::CNodeMapRef(const CNodeMapRef& other) = default;
CNodeMapRef& CNodeMapRef::operator=(const CNodeMapRef& other) = default;
CNodeMapRef::~CNodeMapRef() = default;

void CNodeMapRef::_LoadXMLFromString(const gcstring& XMLData) {
    if (m_map) GENAPI_THROW(LogicalErrorException, "Node map already created");
    auto map = std::make_shared<detail::CNodeMap>(m_deviceName);
    try {
        map->Load(XMLData.data(), XMLData.size());
    } catch (const GenericException&) {
        throw;
    } catch (const std::bad_alloc&) {
        GENAPI_THROW(BadAllocException, "out of memory while building the node map");
    } catch (const std::exception& e) {
        GENAPI_THROW(RuntimeException, std::string("building the node map failed: ") + e.what());
    }
    m_map = std::move(map);
}

void CNodeMapRef::_LoadXMLFromFile(const gcstring& FileName) {
    std::ifstream in(FileName, std::ios::binary);
    if (!in) GENAPI_THROW(RuntimeException, "cannot open the description file '" + FileName + "'");
    std::ostringstream text;
    text << in.rdbuf();
    _LoadXMLFromString(text.str());
}

namespace {
detail::CNodeMap& Checked(const std::shared_ptr<detail::CNodeMap>& map) {
    if (!map) GENAPI_THROW(AccessException, "Feature not present (reference not valid)");
    return *map;
}
} // namespace

bool CNodeMapRef::_Connect(IPort* pPort, const gcstring& PortName) const { return Checked(m_map).Connect(pPort, PortName); }
bool CNodeMapRef::_Connect(IPort* pPort) const { return Checked(m_map).Connect(pPort); }
INode* CNodeMapRef::_GetNode(const gcstring& Name) const { return Checked(m_map).GetNode(Name); }
void CNodeMapRef::_GetNodes(NodeList_t& Nodes) const { Checked(m_map).GetNodes(Nodes); }
void CNodeMapRef::_InvalidateNodes() const { Checked(m_map).InvalidateNodes(); }
void CNodeMapRef::_Poll(int64_t ElapsedTime) { Checked(m_map).Poll(ElapsedTime); }
gcstring CNodeMapRef::_GetDeviceName() const { return m_map ? m_map->GetDeviceName() : m_deviceName; }
void CNodeMapRef::_Destroy() { m_map.reset(); }
INodeMap* CNodeMapRef::_Ptr() const { return m_map.get(); }

bool Deregister(CallbackHandleType hCallback) {
    if (!hCallback) return false;
    auto* cb = reinterpret_cast<CNodeCallback*>(hCallback);
    INode* node = cb->GetNode();
    return node && node->DeregisterCallback(hCallback);
}

} // namespace GenApi
