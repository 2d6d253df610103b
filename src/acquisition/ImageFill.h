#pragma once
// The rule by which one delivered buffer becomes the fields of an image record, shared by
// GetImage, DQBuf and the capture callback.
#include <cstdint>
#include <string>

#include "BufferInfo.h"

class CBuffer;
class CImageData;

// Fills the record from the buffer's description: unreported values as -1 (pixel format
// 0xFFFFFFFF), status -1 unless completeness is reported and complete (with a WARN line),
// the payload cut to the part of pBuffer from the frame's base on, then the pixel data.
// Throws CUnexpectedError "PayloadSize should not be zero" for an empty payload and when the
// base lies outside the buffer.
void FillImageRecord(CImageData& image, const GENTL_BUFFER_INFO& info, const CBuffer* pBuffer,
                     const std::string& strDeviceID);
