#pragma once
// The text format of feature files, without any node map: header keys, section banners, the
// split into sections and the lookup of header values.
//
// A feature file is a header of "Key: value" lines followed by sections, each introduced by a
// banner line "</---...Title...--->" and holding the persistence text of one node map.
//
// Errors: std::runtime_error with the texts given below (formatted texts are cut at 1023
// characters). The functions keep no state and may be called from any thread.
#include <string>
#include <vector>

// Header keys.
extern const char* const kFeatureFileVersionKey;   // "FileVersion"
extern const char* const kFeatureFileModelKey;     // "DeviceModelName"
extern const char* const kFeatureFileTypeKey;      // "DeviceFeatureType"

// The version written and the only one accepted: "1.0".
std::string GetFeatureFileVersion();

// One header line: key, ": ", value, LF.
std::string MakeFeatureFileHeaderLine(const char* szKey, const std::string& strValue);

// LF, "</", 51 hyphens, the title, 51 hyphens, ">", LF.
std::string MakeSectionBanner(const std::string& strTitle);

// The header text followed by the section bodies, each with the white space that ends it;
// the banners themselves are dropped. A banner starts with "</" at the beginning of a line
// (blanks before it allowed) or directly after the previous banner, so a value holding "</"
// does not split a section. Throws "Failed to parse the %dth line" when a banner lacks its
// closing ">" (the line of its "</", counted from 1).
std::vector<std::string> SplitFeatureFileSections(const std::string& strText);

// The value of a header key: the key's first occurrence must be followed by a space, TAB or
// ":"; the value begins at the next character that is none of these and ends before the next
// LF or TAB or at the end of the text. A CR right before the line end is not part of the
// value (files written on Windows); other white space is kept. Throws "Can not find %s" with
// the key when it is absent, badly followed or its value is empty.
std::string FindFeatureFileKey(const std::string& strHeader, const char* szKey);

// Throws "The file with version %s is not supported. Please select a file with version
// smaller than or equal to %s" unless the header's version is exactly the supported one.
void CheckFeatureFileVersion(const std::string& strHeader);

// Throws "The device model(%s) in file is not the same as that in the device(%s)" (file's
// model first) unless the header's model equals strModel.
void CheckFeatureFileModel(const std::string& strHeader, const std::string& strModel);

// Throws "The device model handle(%s) in file is not the same as that in the device
// handle(%s)" (file's type first) unless the header's feature type equals strType.
void CheckFeatureFileType(const std::string& strHeader, const std::string& strType);
