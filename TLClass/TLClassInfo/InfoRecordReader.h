#pragma once
// Readers that fill the information records of InfoRecords.h from a module's node map.
//
// Each feature is read on its own: success stores the value and sets its valid flag, any
// failure (missing, unreadable or wrongly typed feature, internal, standard or GenApi
// exception) leaves the default value and a false flag. No reader throws for a feature, and
// none writes a log line of its own.
//
// The list readers walk a selector from 0 to its maximum, setting it before each element;
// element i belongs to selector value i. A selector that cannot be read or set ends the list
// there (without the failing element); a missing selector gives an empty list.
//
// Threads: the list readers move the selector of the node map they read and take no lock;
// the caller makes sure nothing else moves it meanwhile.

#include <cstdint>
#include <string>
#include <vector>

#include "IFeatureControl.h"
#include "InfoRecords.h"

// Number of selector values: the low 32 bits of the selector's maximum, plus 1 (unsigned, so
// a maximum of -1 gives 0). Throws what CFeatureControl::DoGetIntRange throws.
uint32_t GetSelectorCount(IFeatureControl& featureControl, const std::string& strSelector);

// From an interface's own node map.
COMMON_INTERFACE_INFO ReadCommonInterfaceInfo(IFeatureControl& featureControl);
GEV_IF_INFO ReadGevInterfaceInfo(IFeatureControl& featureControl);
CXP_IF_INFO ReadCxpInterfaceInfo(IFeatureControl& featureControl);
// From an interface's node map, one element per "DeviceSelector" value.
std::vector<COMMON_DEVICE_INFO> ReadCommonDeviceInfoList(IFeatureControl& featureControl);
std::vector<GEV_DEV_INFO> ReadGevDeviceInfoList(IFeatureControl& featureControl);

// From a system module's node map.
GEV_TL_INFO ReadGevTLInfo(IFeatureControl& featureControl);
// One element per "InterfaceSelector" value, with the four addresses only.
std::vector<GEV_IF_INFO> ReadGevInterfaceInfoList(IFeatureControl& featureControl);
// One default element per "InterfaceSelector" value: a CoaXPress interface reads its own
// record from its own node map when it opens.
std::vector<CXP_IF_INFO> ReadCxpInterfaceInfoList(IFeatureControl& featureControl);
