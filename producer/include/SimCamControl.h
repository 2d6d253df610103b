/*
 * SimCamControl.h - test control of the simulated camera producer (VexaSimCam*.cti).
 *
 * These C functions are exported from every producer file next to the GenTL functions. A test
 * finds them with dlsym on the handle of the producer it wants to steer (each producer file is
 * an instance of its own) and calls them from any thread. Function names are the GenTL entry
 * point names ("DSQueueBuffer", "IFForceIp", ...). All functions return a GenTL status:
 * GC_ERR_INVALID_PARAMETER for an unknown function name, GC_ERR_INVALID_ID for an unknown
 * serial number, GC_ERR_NOT_INITIALIZED before GCInitLib where a device is named.
 */
#ifndef VEXA_SIMCAM_CONTROL_H
#define VEXA_SIMCAM_CONTROL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Clears every injection, delay, disabled entry point, call count, recorded argument and the
   faults of the two functions below. */
int32_t SimCam_Reset(void);

/* Every GCReadPort and GCWritePort of the port named port ("Device", "DevPort", "DSPort", ...)
   whose bytes cover address answers status; 0 clears. */
int32_t SimCam_SetRegisterStatus(const char* port, uint64_t address, int32_t status);

/* available 0: DSGetBufferInfo of that BUFFER_INFO_CMD, and its entry of a DSGetBufferInfoStacked,
   answers GC_ERR_NOT_AVAILABLE. */
int32_t SimCam_SetBufferInfoAvailable(int32_t cmd, int available);

/* The nth call from now (1 = the next) of the entry point, and the repeat - 1 calls after it,
   return status instead of running (repeat 0: every call from the nth on; nth 0 disarms). The
   call is still counted and its arguments recorded. */
int32_t SimCam_InjectStatus(const char* function, uint32_t nth, int32_t status, uint32_t repeat);

/* enabled 0 makes the entry point answer GC_ERR_NOT_IMPLEMENTED without running. (The symbol
   stays exported; VexaSimCamNoExt.cti is built without the vendor extensions.) */
int32_t SimCam_SetEntryPointEnabled(const char* function, int enabled);

/* Every call of the entry point sleeps this long before it runs (0 ends the delay). */
int32_t SimCam_SetDelay(const char* function, uint32_t milliseconds);

/* Calls since load or the last SimCam_Reset; 0 for an unknown name. */
uint64_t SimCam_GetCallCount(const char* function);

/* Arguments of the last call as "name=value;name=value" (texts verbatim, pointers in hex,
   numbers in decimal). *size in: capacity of text, out: bytes with the NUL; text NULL asks for
   the size. GC_ERR_BUFFER_TOO_SMALL when it does not fit. */
int32_t SimCam_GetLastArgs(const char* function, char* text, size_t* size);

/* Takes a device offline (1) or back online (0). Going offline fires the custom event 1000
   registered on the remote-device port; while offline the remote port answers -10000, the
   device leaves its interfaces' lists at the next update, and frames stop. */
int32_t SimCam_SetDeviceOffline(const char* serial, int offline);

/* Delivers a remote-device event to an open device that registered EVENT_REMOTE_DEVICE:
   EventGetDataInfo gives eventId (EVENT_DATA_NUMID, EVENT_DATA_ID) and data (EVENT_DATA_VALUE,
   at most 64 bytes). GC_ERR_NOT_AVAILABLE when no open device has the event registered. */
int32_t SimCam_FireRemoteEvent(const char* serial, uint64_t eventId, const void* data, size_t size);

/* Every nth frame of the device is delivered incomplete (half the image); 0 never. */
int32_t SimCam_SetIncompleteEvery(const char* serial, uint32_t n);

/* Faults of the next delivered buffer of the device's stream, for consumer tests:
   SIMCAM_FAULT_FOREIGN_BUFFER   the new-buffer event hands out a handle and a private pointer
                                 that were never announced, before the real buffer;
   SIMCAM_FAULT_SWAPPED_POINTER  it hands out the real buffer's handle with the private pointer
                                 of another announced buffer, before the real buffer;
   SIMCAM_FAULT_OVERSIZED_INFO   the buffer's information reports a filled size 4096 bytes
                                 beyond the buffer and four times the image height.
   A fault is used once; GC_ERR_INVALID_PARAMETER for an unknown fault. */
#define SIMCAM_FAULT_FOREIGN_BUFFER 1
#define SIMCAM_FAULT_SWAPPED_POINTER 2
#define SIMCAM_FAULT_OVERSIZED_INFO 3
int32_t SimCam_InjectBufferFault(const char* serial, int32_t fault);

/* Folder holding the copies of the description files that "file:" URLs name. */
int32_t SimCam_GetDescriptionFolder(char* text, size_t* size);

/* Action commands the camera executed and scheduled ones still waiting for its time-stamp
   clock (either pointer may be NULL). */
int32_t SimCam_GetActionCounts(const char* serial, uint64_t* executed, uint64_t* pending);
/* Successful calls of the entry point report their output size or count changed by delta (kept
   within 0 and the type's maximum) while delivering what they delivered before: a producer
   that claims more (or less) than it has. Applies to EventGetData (*piSize), EventGetDataInfo
   (*piOutSize), TLGetNumInterfaces, IFGetNumDevices and DevGetNumDataStreams. */
int32_t SimCam_SetReportedSizeDelta(const char* function, int64_t delta);

/* EventGetInfo of infoCmd answers value (INFO_DATATYPE_SIZET) on every event; enabled 0
   restores the real answer. */
int32_t SimCam_SetEventInfo(int32_t infoCmd, uint64_t value, int enabled);

/* How many GCUnregisterEvent calls found a thread still waiting in EventGetData of the event
   (a producer that frees the event there would be used after free). Cleared by SimCam_Reset. */
uint64_t SimCam_GetUnregisteredWhileWaiting(void);

typedef int32_t (*PSimCam_Reset)(void);
typedef int32_t (*PSimCam_SetRegisterStatus)(const char*, uint64_t, int32_t);
typedef int32_t (*PSimCam_SetBufferInfoAvailable)(int32_t, int);
typedef int32_t (*PSimCam_InjectStatus)(const char*, uint32_t, int32_t, uint32_t);
typedef int32_t (*PSimCam_SetEntryPointEnabled)(const char*, int);
typedef int32_t (*PSimCam_SetDelay)(const char*, uint32_t);
typedef uint64_t (*PSimCam_GetCallCount)(const char*);
typedef int32_t (*PSimCam_GetLastArgs)(const char*, char*, size_t*);
typedef int32_t (*PSimCam_SetDeviceOffline)(const char*, int);
typedef int32_t (*PSimCam_FireRemoteEvent)(const char*, uint64_t, const void*, size_t);
typedef int32_t (*PSimCam_SetIncompleteEvery)(const char*, uint32_t);
typedef int32_t (*PSimCam_InjectBufferFault)(const char*, int32_t);
typedef int32_t (*PSimCam_GetDescriptionFolder)(char*, size_t*);
typedef int32_t (*PSimCam_GetActionCounts)(const char*, uint64_t*, uint64_t*);
typedef int32_t (*PSimCam_SetReportedSizeDelta)(const char*, int64_t);
typedef int32_t (*PSimCam_SetEventInfo)(int32_t, uint64_t, int);
typedef uint64_t (*PSimCam_GetUnregisteredWhileWaiting)(void);

/* ignored 1: EventKill answers success but wakes no wait (a producer that ignores it); 0 restores
   it. Cleared by SimCam_Reset. */
int32_t SimCam_SetEventKillIgnored(int ignored);
typedef int32_t (*PSimCam_SetEventKillIgnored)(int);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_SIMCAM_CONTROL_H */
