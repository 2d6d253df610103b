// The producer's exported GenTL entry points, listed once for the call instrumentation.
#pragma once

#define VEXA_SIM_ENTRY_POINTS(X)                                                              \
  X(GCGetInfo) X(GCGetLastError) X(GCInitLib) X(GCCloseLib) X(GCReadPort) X(GCWritePort)      \
  X(GCGetPortURL) X(GCGetPortInfo) X(GCRegisterEvent) X(GCUnregisterEvent) X(EventGetData)    \
  X(EventGetDataInfo) X(EventGetInfo) X(EventFlush) X(EventKill) X(TLOpen) X(TLClose)         \
  X(TLGetInfo) X(TLGetNumInterfaces) X(TLGetInterfaceID) X(TLGetInterfaceInfo)               \
  X(TLOpenInterface) X(TLUpdateInterfaceList) X(IFClose) X(IFGetInfo) X(IFGetNumDevices)      \
  X(IFGetDeviceID) X(IFUpdateDeviceList) X(IFGetDeviceInfo) X(IFOpenDevice) X(DevGetPort)     \
  X(DevGetNumDataStreams) X(DevGetDataStreamID) X(DevOpenDataStream) X(DevGetInfo)            \
  X(DevClose) X(DSAnnounceBuffer) X(DSAllocAndAnnounceBuffer) X(DSFlushQueue)                 \
  X(DSStartAcquisition) X(DSStopAcquisition) X(DSGetInfo) X(DSGetBufferID) X(DSClose)         \
  X(DSRevokeBuffer) X(DSQueueBuffer) X(DSGetBufferInfo) X(GCGetNumPortURLs)                   \
  X(GCGetPortURLInfo) X(GCReadPortStacked) X(GCWritePortStacked) X(DSGetBufferChunkData)      \
  X(IFIpConfiguration) X(IFForceIp) X(IFResetDevice) X(RBInitLogSystem)                       \
  X(IFIssueActionCommand) X(IFIssueScheduledActionCommand)

namespace vexasim {

enum class Entry : int {
#define VEXA_SIM_ENUM(name) name,
  VEXA_SIM_ENTRY_POINTS(VEXA_SIM_ENUM)
#undef VEXA_SIM_ENUM
  Count
};

constexpr int kEntryCount = static_cast<int>(Entry::Count);

// Name of an entry point; entryFromName gives -1 for an unknown name.
const char* entryName(Entry e);
int entryFromName(const char* name);

}  // namespace vexasim
