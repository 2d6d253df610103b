#pragma once
// The file name of the source place, without its folders, for messages and log lines.
#if defined(__FILE_NAME__)
#define QN_SOURCE_FILE __FILE_NAME__
#else
#define QN_SOURCE_FILE __FILE__
#endif
