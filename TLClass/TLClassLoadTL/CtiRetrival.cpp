#include "CtiRetrival.h"

#include <filesystem>
#include <system_error>

#include "Helper.h"
#include "QnException.h"
#include "platform/Environment.h"

std::vector<std::string> CCtiRetrival::RetrieveCtiFiles(const std::vector<std::string>& vecNames) {
  std::vector<std::string> vecFolders;
  __GetTLDirectoryPath(vecFolders);
  std::vector<std::string> vecPaths;
  __GetFilePath(vecNames, vecFolders, vecPaths);
  return vecPaths;
}

void CCtiRetrival::__GetTLDirectoryPath(std::vector<std::string>& vecFolders) {
  std::optional<std::string> value = vexa::platform::GetEnv("GENICAM_GENTL64_PATH");
  if (!value) QN_THROW_CODE(-1, "Failed to get GenTL path", "CCtiRetrival::__GetTLDirectoryPath");
  vecFolders = SplitString(*value, std::string(1, vexa::platform::kPathListSeparator));
}

void CCtiRetrival::__GetFilePath(const std::vector<std::string>& vecNames,
                                 const std::vector<std::string>& vecFolders,
                                 std::vector<std::string>& vecPaths) {
  vecPaths.clear();
  for (const std::string& strName : vecNames) {
    for (const std::string& strFolder : vecFolders) {
      std::string strPath = vexa::platform::JoinPath(strFolder, strName);
      std::error_code ec;
      if (std::filesystem::exists(strPath, ec)) {
        vecPaths.push_back(std::move(strPath));
        break;
      }
    }
  }
  if (vecPaths.empty()) QN_THROW(CNotFoundTLError, "Not found TL library", "CCtiRetrival::__GetFilePath");
}
