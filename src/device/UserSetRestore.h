#pragma once
// The camera's "Default" user set, loaded before a file is applied to the camera.
#include <string>
#include <vector>

class CFeatureControl;
class CCheckedFeatureFile;

// Whether the camera has UserSetSelector with an available entry "Default" and UserSetLoad.
bool __CanLoadDefaultUserSet(CFeatureControl& featureControl);
// Selects "Default" and executes UserSetLoad when the camera can; a failure is written to the
// trace channel (with bLogFailure also as an ERROR line) and not passed on. pRemote null: the
// ERROR line "there is no valid feature control", then likewise.
void LoadDefaultUserSet(CFeatureControl* pRemote, const std::string& strDeviceID, bool bLogFailure = true);
// Whether the camera streams its register writes itself (one pass of a file is enough).
bool HasRegisterStreaming(CFeatureControl& featureControl);
// Applies the checked file nPasses times; a pass with errors ends the load with an ERROR line
// and CUnexpectedError carrying the texts run together.
void ApplyPasses(CCheckedFeatureFile& checked, int nPasses, bool bVerify, const std::string& strDeviceID,
                 const char* szFunction);
