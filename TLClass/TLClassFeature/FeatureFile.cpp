// Writing feature files from node maps and reading them back.
#include "FeatureFile.h"

#include <cstddef>
#include <istream>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include <GenApi/IValue.h>

#include "FeatureFileFormat.h"
#include "GenApiErrorConversion.h"

using namespace GenApi;

namespace {

const char* const kDeviceSectionTitles[] = {"Remote device features are as follows:",
                                            "Local device features are as follows:",
                                            "Stream features are as follows:"};
const char kSingleSectionTitleEnd[] = " are as follows:";

[[noreturn]] void ThrowInvalidNodeMap() { throw std::runtime_error("Invalid feature node map"); }

void CheckNodeMaps(const DEVICE_NODE_MAPS& arrNodeMaps) {
    for (INodeMap* pNodeMap : arrNodeMaps)
        if (pNodeMap == nullptr) ThrowInvalidNodeMap();
}

INodeMap* NodeMapOf(CNodeMapRef* pNodeMapRef) {
    INodeMap* pNodeMap = pNodeMapRef != nullptr ? pNodeMapRef->_Ptr() : nullptr;
    if (pNodeMap == nullptr) ThrowInvalidNodeMap();
    return pNodeMap;
}

// The persistence text of every feature the engine chooses to store. The engine's exceptions
// from storing, rendering, parsing and the model read reach the caller as they are.
std::string RenderSection(INodeMap* pNodeMap) {
    CFeatureBag bag;
    bag.StoreToBag(pNodeMap, -1);
    std::ostringstream text;
    text << bag;
    return text.str();
}

CFeatureBag ParseSection(const std::string& strSection) {
    std::istringstream text(strSection);
    CFeatureBag bag;
    text >> bag;
    return bag;
}

// No camera's settings come near these sizes: a larger input is not a feature file, and is
// refused before it is held in memory (a device such as /dev/zero has no end at all).
constexpr std::size_t kMaxFeatureFileSize = std::size_t{64} << 20;
// The header (the text before the first banner) is a few short lines.
constexpr std::size_t kMaxFeatureFileHeader = std::size_t{64} << 10;
constexpr std::size_t kReadChunk = std::size_t{64} << 10;

[[noreturn]] void ThrowInvalidFormat() { throw std::runtime_error("Invalid feature file format"); }

// The whole stream from its beginning; one that cannot seek is read from where it stands.
// Refused as "Invalid feature file format": a stream longer than kMaxFeatureFileSize (a
// known length before anything is read, otherwise once that much has been read) and one
// without a banner start in its first kMaxFeatureFileHeader characters (no header).
std::string ReadWholeStream(std::istream& is) {
    is.clear();
    is.seekg(0, std::ios::beg);
    is.clear();
    std::string strText;
    const std::istream::pos_type nStart = is.tellg();
    if (nStart != std::istream::pos_type(-1) && is.seekg(0, std::ios::end)) {
        const std::istream::pos_type nEnd = is.tellg();
        is.clear();
        is.seekg(nStart);
        if (nEnd != std::istream::pos_type(-1) && nEnd - nStart > static_cast<std::streamoff>(kMaxFeatureFileSize))
            ThrowInvalidFormat();
        if (nEnd != std::istream::pos_type(-1) && nEnd > nStart)
            strText.reserve(static_cast<std::size_t>(nEnd - nStart) + kReadChunk);
    }
    is.clear();
    bool bBanner = false;
    while (true) {
        const std::size_t nOld = strText.size();
        strText.resize(nOld + kReadChunk);
        is.read(&strText[nOld], static_cast<std::streamsize>(kReadChunk));
        strText.resize(nOld + static_cast<std::size_t>(is.gcount()));
        if (!bBanner) {
            bBanner = strText.find("</", nOld == 0 ? 0 : nOld - 1) != std::string::npos;
            if (!bBanner && strText.size() >= kMaxFeatureFileHeader) ThrowInvalidFormat();
        }
        if (strText.size() > kMaxFeatureFileSize) ThrowInvalidFormat();
        if (!is) break;
    }
    is.clear();
    return strText;
}

// A file cut short ends inside its last line, whose value may be cut too: that feature is
// left out of the section and reported instead of applied.
void DropUnterminatedLine(std::string& strSection, std::vector<std::string>& vecErrors) {
    if (strSection.empty() || strSection.back() == '\n') return;
    const size_t nStart = strSection.rfind('\n') + 1;  // 0 when there is no LF
    const size_t nTab = strSection.find('\t', nStart);
    if (nTab == std::string::npos || strSection[nStart] == '#') return;
    vecErrors.push_back("Node '" + strSection.substr(nStart, nTab - nStart) +
                        "' not applied: its line has no line end (the file may be truncated)");
    strSection.erase(nStart);
}

// The parsed sections of a file.
struct SReadFile {
    std::vector<CFeatureBag> vecSections;
    std::vector<std::string> vecReadErrors;
};

// Splits and counts; the header checks run before any section is parsed.
template <class CheckHeader>
SReadFile ReadFile(std::istream& is, size_t nSections, CheckHeader&& fnCheckHeader) {
    std::vector<std::string> vecParts = SplitFeatureFileSections(ReadWholeStream(is));
    if (vecParts.size() != nSections + 1) throw std::runtime_error("Invalid feature file format");
    fnCheckHeader(vecParts[0]);
    SReadFile file;
    DropUnterminatedLine(vecParts.back(), file.vecReadErrors);
    for (size_t i = 1; i < vecParts.size(); ++i) file.vecSections.push_back(ParseSection(vecParts[i]));
    return file;
}

}  // namespace

CCheckedFeatureFile::CCheckedFeatureFile(std::vector<INodeMap*> vecNodeMaps, std::vector<CFeatureBag> vecSections,
                                         std::vector<std::string> vecReadErrors)
    : m_vecNodeMaps(std::move(vecNodeMaps)),
      m_vecSections(std::move(vecSections)),
      m_vecReadErrors(std::move(vecReadErrors)) {
    if (m_vecNodeMaps.size() != m_vecSections.size())
        throw std::logic_error("CCheckedFeatureFile: one node map per section");
}

std::vector<std::string> CCheckedFeatureFile::Apply(bool bVerify) {
    std::vector<std::string> vecErrors;
    for (size_t i = 0; i < m_vecSections.size(); ++i) {
        gcstring_vector vecSectionErrors;
        CallGenApiWrite(QN_GENAPI_SITE("CCheckedFeatureFile::Apply"),
                        [&] { m_vecSections[i].LoadFromBag(m_vecNodeMaps[i], bVerify, &vecSectionErrors); });
        vecErrors.insert(vecErrors.end(), vecSectionErrors.begin(), vecSectionErrors.end());
    }
    vecErrors.insert(vecErrors.end(), m_vecReadErrors.begin(), m_vecReadErrors.end());  // from the last section
    return vecErrors;
}

std::string ReadDeviceModelName(const DEVICE_NODE_MAPS& arrNodeMaps) {
    CheckNodeMaps(arrNodeMaps);
    auto* pValue = dynamic_cast<IValue*>(arrNodeMaps[0]->GetNode(kFeatureFileModelKey));
    if (pValue == nullptr) throw std::runtime_error("Failed to get device model");
    return std::string(pValue->ToString());
}

void SaveDeviceFeatureFile(const DEVICE_NODE_MAPS& arrNodeMaps, std::ostream& os) {
    std::string strText = MakeFeatureFileHeaderLine(kFeatureFileVersionKey, GetFeatureFileVersion()) +
                          MakeFeatureFileHeaderLine(kFeatureFileModelKey, ReadDeviceModelName(arrNodeMaps));
    for (size_t i = 0; i < arrNodeMaps.size(); ++i)
        strText += MakeSectionBanner(kDeviceSectionTitles[i]) + RenderSection(arrNodeMaps[i]);
    os << strText;
}

CCheckedFeatureFile ReadDeviceFeatureFile(const DEVICE_NODE_MAPS& arrNodeMaps, std::istream& is) {
    CheckNodeMaps(arrNodeMaps);
    SReadFile file = ReadFile(is, arrNodeMaps.size(), [&](const std::string& strHeader) {
        CheckFeatureFileVersion(strHeader);
        CheckFeatureFileModel(strHeader, ReadDeviceModelName(arrNodeMaps));
    });
    return CCheckedFeatureFile({arrNodeMaps.begin(), arrNodeMaps.end()}, std::move(file.vecSections),
                               std::move(file.vecReadErrors));
}

std::vector<std::string> LoadDeviceFeatureFile(const DEVICE_NODE_MAPS& arrNodeMaps, std::istream& is) {
    return ReadDeviceFeatureFile(arrNodeMaps, is).Apply(false);
}

void SaveFeatureFile(CNodeMapRef* pNodeMapRef, std::ostream& os, const std::string& strModelName,
                     const std::string& strFeatureType) {
    INodeMap* pNodeMap = NodeMapOf(pNodeMapRef);
    const std::string strText = MakeFeatureFileHeaderLine(kFeatureFileVersionKey, GetFeatureFileVersion()) +
                                MakeFeatureFileHeaderLine(kFeatureFileModelKey, strModelName) +
                                MakeFeatureFileHeaderLine(kFeatureFileTypeKey, strFeatureType) +
                                MakeSectionBanner(strFeatureType + kSingleSectionTitleEnd) + RenderSection(pNodeMap);
    os << strText;
}

CCheckedFeatureFile ReadFeatureFile(CNodeMapRef* pNodeMapRef, std::istream& is, const std::string& strModelName,
                                    const std::string& strFeatureType) {
    INodeMap* pNodeMap = NodeMapOf(pNodeMapRef);
    SReadFile file = ReadFile(is, 1, [&](const std::string& strHeader) {
        CheckFeatureFileVersion(strHeader);
        CheckFeatureFileModel(strHeader, strModelName);
        CheckFeatureFileType(strHeader, strFeatureType);
    });
    return CCheckedFeatureFile({pNodeMap}, std::move(file.vecSections), std::move(file.vecReadErrors));
}

std::vector<std::string> LoadFeatureFile(CNodeMapRef* pNodeMapRef, std::istream& is, const std::string& strModelName,
                                         const std::string& strFeatureType, bool bVerify) {
    return ReadFeatureFile(pNodeMapRef, is, strModelName, strFeatureType).Apply(bVerify);
}
