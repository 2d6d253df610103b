#pragma once
// Trace lines of failures that the public objects swallow: the function name stands in the
// place of the file, as on every swallowed path of the public layer.
#include "DebugTrace.h"

#define QN_TRACE_PUBLIC(strText, szFunction) \
  CDebugTrace::GetInstance()->Write(FormatTraceMessage((strText), (szFunction), (szFunction), __LINE__))
