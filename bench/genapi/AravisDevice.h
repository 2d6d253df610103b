#pragma once
// A minimal aravis device whose memory is the benchmark's register space.
typedef struct _ArvDevice ArvDevice;

// A new reference; release it with g_object_unref.
ArvDevice* NewAravisMemoryDevice();
