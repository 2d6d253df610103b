#pragma once
// Finds GenTL producer files in the folders of "GENICAM_GENTL64_PATH" (separated by ':').
// No state; thread-safe as far as the environment is not changed meanwhile.
#include <string>
#include <vector>

class CCtiRetrival {
 public:
  // The full path of every named file found, in the order of the names; each name is taken
  // from the first folder that holds it, a name that no folder holds is skipped.
  // Throws CUnexpectedError (-1) "Failed to get GenTL path" when the variable is not set,
  // CNotFoundTLError "Not found TL library" when no name is found.
  static std::vector<std::string> RetrieveCtiFiles(const std::vector<std::string>& vecNames);

  // The folders of the variable, in order, empty pieces dropped. Throws as above.
  static void __GetTLDirectoryPath(std::vector<std::string>& vecFolders);
  // Fills vecPaths (cleared first). Throws CNotFoundTLError when nothing is found.
  static void __GetFilePath(const std::vector<std::string>& vecNames,
                            const std::vector<std::string>& vecFolders,
                            std::vector<std::string>& vecPaths);
};
