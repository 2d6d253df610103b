#pragma once
// UTF-8 <-> wide text. wchar_t is 32-bit on this platform, so the wide form is UTF-32.
// Both functions are thread-safe and never throw except std::bad_alloc.
#include <cstddef>
#include <string>

namespace vexa::platform {

// Decodes n bytes of UTF-8 at s into out (replacing its contents).
// Returns false, leaving out unspecified, on malformed, overlong or surrogate sequences or
// code points above 0x10FFFF. s may be null only when n is 0.
bool Utf8ToWide(const char* s, std::size_t n, std::wstring& out);

// Encodes n wide characters at s as UTF-8 into out (replacing its contents).
// Returns false on surrogates or values above 0x10FFFF. s may be null only when n is 0.
bool WideToUtf8(const wchar_t* s, std::size_t n, std::string& out);

}  // namespace vexa::platform
