/* The public header alone, compiled as C: its records have the same layout there. */
#include "Lumexa.h"

int LumexaColorRecordSizeInC(void) { return (int)sizeof(LmColorProcessRecord); }
int LumexaMonoRecordSizeInC(void) { return (int)sizeof(LmMonoProcessRecord); }
int LumexaDefectRecordSizeInC(void) { return (int)sizeof(LmDefectCorrectionParam); }
int LumexaLutOffsetInC(void) { return (int)offsetof(LmColorProcessRecord, pLutBuffer); }
