#pragma once
// Unpacking of zipped description files: the first entry of a ZIP image (raw deflate), or a
// zlib stream. All functions are thread-safe (no shared state) and bound their output by
// kMaxDescriptionSize, whatever the headers or the data claim.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

// Upper bound for a description file, fetched or inflated.
constexpr std::uint64_t kMaxDescriptionSize = 64ull << 20;

// Unpacks in into out (replacing its contents). Returns true also when the data could not be
// unpacked and is handed on as it came (see UncompressXML); false only when an exception
// (for example std::bad_alloc) stopped the work.
bool UncompressXMLBuffer(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out);

// In place: a ZIP image (local-file-header signature first) becomes its first entry, anything
// else is inflated as a zlib stream (at most 100 times its size) and cut at its first NUL.
// Data that does not unpack stays as it is, and one line goes to standard output.
void UncompressXML(std::string& data);

// The first entry of a ZIP image, described by its local file header. False for a header that
// does not fit the image, zero or oversized entry sizes and data that does not inflate.
// zip and out may be the same string. Never throws.
bool UnzipSingleEntry(const std::string& zip, std::string& out);

// One-shot raw-deflate inflation: the input of stream is set by the caller; at most *destLen
// bytes go to dest, *destLen becomes the number written. Returns a zlib status (Z_OK on a
// complete stream).
int UncompressRaw(Bytef* dest, uLongf* destLen, z_stream& stream);
