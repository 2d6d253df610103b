#pragma once
// Feature files of an open device module: its remote-device, local-device and first data
// stream's node maps, collected and handed to the device-file functions of FeatureFile.h.
//
// TDevice is the device module class: it offers GetDataStreamList() (shared pointers to its
// data streams, each with GetNodeMap()), GetRemoteNodeMap() and GetNodeMap(), the node-map
// references that the modules' feature controls wrap. The maps are valid while the device
// and its first stream stay open; the caller keeps them open for the call (and, for
// ReadDeviceFeatures, for the life of the result): the public device counts the call as one
// of its own and of its first stream's, so neither close frees a map under it.
//
// Errors: std::runtime_error "Invalid device" (null device), "No valid stream. The device may
// be closed." (no data stream), "Invalid feature node maps" (a null reference), "Invalid
// feature node map" (a reference without a map), then those of FeatureFile.h.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "FeatureFile.h"

// The three maps in file order, from their references.
inline DEVICE_NODE_MAPS CollectDeviceNodeMaps(GenApi::CNodeMapRef* pRemote, GenApi::CNodeMapRef* pLocal,
                                              GenApi::CNodeMapRef* pStream) {
    if (pRemote == nullptr || pLocal == nullptr || pStream == nullptr)
        throw std::runtime_error("Invalid feature node maps");
    DEVICE_NODE_MAPS arrNodeMaps{pRemote->_Ptr(), pLocal->_Ptr(), pStream->_Ptr()};
    for (GenApi::INodeMap* pNodeMap : arrNodeMaps)
        if (pNodeMap == nullptr) throw std::runtime_error("Invalid feature node map");
    return arrNodeMaps;
}

template <class TDevice>
DEVICE_NODE_MAPS CollectDeviceNodeMaps(const std::shared_ptr<TDevice>& pDevice) {
    if (!pDevice) throw std::runtime_error("Invalid device");
    const auto vecStreams = pDevice->GetDataStreamList();
    if (vecStreams.empty()) throw std::runtime_error("No valid stream. The device may be closed.");
    GenApi::CNodeMapRef* pStream = vecStreams.front() ? vecStreams.front()->GetNodeMap() : nullptr;
    return CollectDeviceNodeMaps(pDevice->GetRemoteNodeMap(), pDevice->GetNodeMap(), pStream);
}

template <class TDevice>
void ExportDeviceFeatures(const std::shared_ptr<TDevice>& pDevice, std::ostream& os) {
    SaveDeviceFeatureFile(CollectDeviceNodeMaps(pDevice), os);
}

// Reads and checks the file against the device without applying it (see FeatureFile.h).
template <class TDevice>
CCheckedFeatureFile ReadDeviceFeatures(const std::shared_ptr<TDevice>& pDevice, std::istream& is) {
    return ReadDeviceFeatureFile(CollectDeviceNodeMaps(pDevice), is);
}

// Reads, checks and applies; returns the texts of the values that could not be applied.
template <class TDevice>
std::vector<std::string> ImportDeviceFeatures(const std::shared_ptr<TDevice>& pDevice, std::istream& is) {
    return LoadDeviceFeatureFile(CollectDeviceNodeMaps(pDevice), is);
}
