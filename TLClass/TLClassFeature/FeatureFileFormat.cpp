// Header lines, banners and the section split of feature files.
#include "FeatureFileFormat.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "Helper.h"

const char* const kFeatureFileVersionKey = "FileVersion";
const char* const kFeatureFileModelKey = "DeviceModelName";
const char* const kFeatureFileTypeKey = "DeviceFeatureType";

namespace {

const char kBannerStart[] = "</";
const std::string kBannerHyphens(51, '-');

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Whether only blanks stand between the position and the start of its line.
bool BeginsLine(const std::string& strText, size_t nPos) {
    while (nPos > 0 && IsBlank(strText[nPos - 1])) --nPos;
    return nPos == 0 || strText[nPos - 1] == '\n';
}

// The next banner start at or after nFrom. A "</" inside a line is part of a value.
size_t FindBannerStart(const std::string& strText, size_t nFrom) {
    for (size_t nPos = strText.find(kBannerStart, nFrom); nPos != std::string::npos;
         nPos = strText.find(kBannerStart, nPos + 1)) {
        if (nPos == nFrom || BeginsLine(strText, nPos)) return nPos;
    }
    return std::string::npos;
}

int LineNumberAt(const std::string& strText, size_t nPos) {
    return 1 + static_cast<int>(std::count(strText.begin(), strText.begin() + static_cast<std::ptrdiff_t>(nPos), '\n'));
}

[[noreturn]] void ThrowKeyMissing(const char* szKey) {
    throw std::runtime_error(FormatString("Can not find %s", szKey));
}

}  // namespace

std::string GetFeatureFileVersion() { return "1.0"; }

std::string MakeFeatureFileHeaderLine(const char* szKey, const std::string& strValue) {
    return std::string(szKey) + ": " + strValue + "\n";
}

std::string MakeSectionBanner(const std::string& strTitle) {
    return "\n" + std::string(kBannerStart) + kBannerHyphens + strTitle + kBannerHyphens + ">\n";
}

std::vector<std::string> SplitFeatureFileSections(const std::string& strText) {
    std::vector<std::string> vecParts;
    size_t nPos = 0;
    for (;;) {
        nPos = strText.find_first_not_of("\r\n ", nPos);
        if (nPos == std::string::npos) break;
        const size_t nBanner = FindBannerStart(strText, nPos);
        if (nBanner == std::string::npos) {
            vecParts.push_back(strText.substr(nPos));
            break;
        }
        if (nBanner != nPos) vecParts.push_back(strText.substr(nPos, nBanner - nPos));
        const size_t nClose = strText.find('>', nBanner);
        if (nClose == std::string::npos)
            throw std::runtime_error(FormatString("Failed to parse the %dth line", LineNumberAt(strText, nBanner)));
        nPos = nClose + 1;
    }
    return vecParts;
}

std::string FindFeatureFileKey(const std::string& strHeader, const char* szKey) {
    const size_t nKey = strHeader.find(szKey);
    if (nKey == std::string::npos) ThrowKeyMissing(szKey);
    const size_t nAfter = nKey + std::strlen(szKey);
    if (nAfter >= strHeader.size() || std::strchr(" \t:", strHeader[nAfter]) == nullptr) ThrowKeyMissing(szKey);
    const size_t nStart = strHeader.find_first_not_of(" :\t", nAfter);
    if (nStart == std::string::npos) ThrowKeyMissing(szKey);
    const size_t nEnd = strHeader.find_first_of("\n\t", nStart);
    std::string strValue = strHeader.substr(nStart, nEnd == std::string::npos ? std::string::npos : nEnd - nStart);
    const bool bAtLineEnd = nEnd == std::string::npos || strHeader[nEnd] == '\n';
    if (bAtLineEnd && !strValue.empty() && strValue.back() == '\r') strValue.pop_back();
    if (strValue.empty()) ThrowKeyMissing(szKey);
    return strValue;
}

void CheckFeatureFileVersion(const std::string& strHeader) {
    const std::string strVersion = FindFeatureFileKey(strHeader, kFeatureFileVersionKey);
    if (strVersion != GetFeatureFileVersion())
        throw std::runtime_error(FormatString(
            "The file with version %s is not supported. Please select a file with version smaller than or equal to %s",
            strVersion.c_str(), GetFeatureFileVersion().c_str()));
}

void CheckFeatureFileModel(const std::string& strHeader, const std::string& strModel) {
    const std::string strFileModel = FindFeatureFileKey(strHeader, kFeatureFileModelKey);
    if (strFileModel != strModel)
        throw std::runtime_error(FormatString("The device model(%s) in file is not the same as that in the device(%s)",
                                              strFileModel.c_str(), strModel.c_str()));
}

void CheckFeatureFileType(const std::string& strHeader, const std::string& strType) {
    const std::string strFileType = FindFeatureFileKey(strHeader, kFeatureFileTypeKey);
    if (strFileType != strType)
        throw std::runtime_error(
            FormatString("The device model handle(%s) in file is not the same as that in the device handle(%s)",
                         strFileType.c_str(), strType.c_str()));
}
