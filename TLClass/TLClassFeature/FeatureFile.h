#pragma once
// Feature files: the settings of GenApi node maps as text, written from the maps and applied
// to them again, for a whole device (three maps) or for a single map.
//
// A device file holds the header lines "FileVersion" and "DeviceModelName" and three
// sections, in the order remote device, local device, data stream; a single-map file holds
// also "DeviceFeatureType" and one section. Each section is the node map's GenApi
// persistence text (CFeatureBag). Sections are matched to node maps by position.
//
// Reading is split from applying: Read* loads the whole stream, checks its format, version,
// model (and feature type) and parses every section, without touching a node map value;
// only CCheckedFeatureFile::Apply writes. Load* do both in one call. A caller that changes
// the device before applying (for example to load a user set) reads first, so a file that is
// refused leaves the device as it was.
//
// Errors: std::runtime_error with the texts listed per function; node-map engine failures
// while storing, rendering, parsing (a section without the persistence GUID line) or reading
// the model pass unconverted as GenICam::GenericException; one while applying becomes an
// internal exception through GenApiErrorConversion.h; exceptions of a port pass unchanged. Values that cannot be applied are not thrown: Apply
// returns one text per such feature. Nothing here logs.
//
// Threads: no state is kept and no lock taken; the node maps lock themselves. Loading while
// another thread configures the same device gives an unpredictable mix.
#include <array>
#include <iosfwd>
#include <string>
#include <vector>

#include <GenApi/FeatureBag.h>
#include <GenApi/NodeMapRef.h>

// The node maps of a device file, in file order: remote device, local device, data stream.
using DEVICE_NODE_MAPS = std::array<GenApi::INodeMap*, 3>;

// A feature file that has been read and checked but not applied. It keeps the addresses of
// the node maps it was checked against; they must outlive it. Not thread-safe.
class CCheckedFeatureFile {
public:
    // vecReadErrors: features of the last section left out while reading, reported by Apply.
    CCheckedFeatureFile(std::vector<GenApi::INodeMap*> vecNodeMaps, std::vector<GenApi::CFeatureBag> vecSections,
                        std::vector<std::string> vecReadErrors = {});

    // Applies every section to its node map in file order, also after a section that
    // reported errors. Returns the texts of the values that could not be applied (unknown or
    // read-only features, refused values, and a last line without line end, which a file cut
    // short leaves and which is never applied), in section order; empty when all were
    // applied. May be called again (a second pass applies the same values once more).
    std::vector<std::string> Apply(bool bVerify);

    size_t GetSectionCount() const { return m_vecSections.size(); }

private:
    std::vector<GenApi::INodeMap*> m_vecNodeMaps;
    std::vector<GenApi::CFeatureBag> m_vecSections;
    std::vector<std::string> m_vecReadErrors;
};

// The remote map's "DeviceModelName" as text. Throws "Failed to get device model" when the
// map has no such value node.
std::string ReadDeviceModelName(const DEVICE_NODE_MAPS& arrNodeMaps);

// Writes a device file. The text is built completely before the first character goes to
// the stream, so a failure writes nothing. A null map: "Invalid feature node map".
void SaveDeviceFeatureFile(const DEVICE_NODE_MAPS& arrNodeMaps, std::ostream& os);

// Reads the whole stream from its beginning (the stream's state is cleared before and
// after) and checks it. Throws, in this order: "Invalid feature node map" (a null map),
// "Failed to parse the %dth line", "Invalid feature file format" (not exactly three
// sections), "Can not find %s", the version message, "Failed to get device model", the model
// message (see FeatureFileFormat.h), then the engine's refusal of a section.
CCheckedFeatureFile ReadDeviceFeatureFile(const DEVICE_NODE_MAPS& arrNodeMaps, std::istream& is);

// ReadDeviceFeatureFile, then Apply without verify.
std::vector<std::string> LoadDeviceFeatureFile(const DEVICE_NODE_MAPS& arrNodeMaps, std::istream& is);

// Writes a single-map file for the reference's node map with the given model and feature
// type ("Device local features", "Device remote features", "Device stream features",
// "Interface features"). A null reference or one without a map: "Invalid feature node map".
// Built completely before it is written, as above.
void SaveFeatureFile(GenApi::CNodeMapRef* pNodeMapRef, std::ostream& os, const std::string& strModelName,
                     const std::string& strFeatureType);

// Reads and checks a single-map file as ReadDeviceFeatureFile does (one section; the model
// compared with strModelName), and also its feature type against strFeatureType ("The
// device model handle(%s) in file is not the same as that in the device handle(%s)").
CCheckedFeatureFile ReadFeatureFile(GenApi::CNodeMapRef* pNodeMapRef, std::istream& is,
                                    const std::string& strModelName, const std::string& strFeatureType);

// ReadFeatureFile, then Apply with bVerify.
std::vector<std::string> LoadFeatureFile(GenApi::CNodeMapRef* pNodeMapRef, std::istream& is,
                                         const std::string& strModelName, const std::string& strFeatureType,
                                         bool bVerify);
