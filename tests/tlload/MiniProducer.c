/* A producer with only a handful of entry points, for the loader tests. */
#include "GenTLApi.h"

static int g_initCount = 0;

GC_API GCInitLib(void) {
  ++g_initCount;
  return GC_ERR_SUCCESS;
}
GC_API GCCloseLib(void) { return GC_ERR_SUCCESS; }
GC_API GCGetLastError(GC_ERROR* piErrorCode, char* sErrText, size_t* piSize) {
  static const char kText[] = "mini producer";
  if (piErrorCode) *piErrorCode = GC_ERR_ERROR;
  if (sErrText == NULL) {
    *piSize = sizeof kText;
    return GC_ERR_SUCCESS;
  }
  for (size_t i = 0; i < sizeof kText && i < *piSize; ++i) sErrText[i] = kText[i];
  return GC_ERR_SUCCESS;
}
GC_API TLOpen(TL_HANDLE* phTL) {
  *phTL = &g_initCount;
  return GC_ERR_SUCCESS;
}
GC_API TLClose(TL_HANDLE hTL) { return hTL == &g_initCount ? GC_ERR_SUCCESS : GC_ERR_INVALID_HANDLE; }

GC_IMPORT_EXPORT int MiniProducerInitCount(void) { return g_initCount; }
