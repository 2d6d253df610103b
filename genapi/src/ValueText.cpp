#include "ValueText.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace GenApi {
namespace detail {
namespace {

std::string Trimmed(const std::string& text) {
    size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    return text.substr(b, e - b);
}

// Reads groups of numbers separated by one separator character.
bool ParseGroups(const std::string& t, char sep, int groups, int base, unsigned maxGroup, uint64_t& value) {
    value = 0;
    size_t pos = 0;
    for (int g = 0; g < groups; ++g) {
        if (g > 0) {
            if (pos >= t.size() || t[pos] != sep) return false;
            ++pos;
        }
        size_t start = pos;
        unsigned part = 0;
        while (pos < t.size() && std::isxdigit(static_cast<unsigned char>(t[pos]))) {
            int d = std::isdigit(static_cast<unsigned char>(t[pos])) ? t[pos] - '0' : (std::tolower(t[pos]) - 'a' + 10);
            if (d >= base) return false;
            part = part * base + d;
            if (part > maxGroup) return false;
            ++pos;
        }
        if (pos == start) return false;
        value = (value << (base == 16 ? 8 : 8)) | part;
    }
    return pos == t.size();
}

} // namespace

std::string FormatInt(int64_t value, ERepresentation representation) {
    char buf[64];
    const uint64_t u = static_cast<uint64_t>(value);
    switch (representation) {
    case HexNumber: std::snprintf(buf, sizeof buf, "0x%" PRIx64, u); break;
    case IPV4Address:
        std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", unsigned(u >> 24 & 255), unsigned(u >> 16 & 255),
                      unsigned(u >> 8 & 255), unsigned(u & 255));
        break;
    case MACAddress:
        std::snprintf(buf, sizeof buf, "%02X:%02X:%02X:%02X:%02X:%02X", unsigned(u >> 40 & 255), unsigned(u >> 32 & 255),
                      unsigned(u >> 24 & 255), unsigned(u >> 16 & 255), unsigned(u >> 8 & 255), unsigned(u & 255));
        break;
    default: std::snprintf(buf, sizeof buf, "%" PRId64, value); break;
    }
    return buf;
}

bool ParseIntText(const std::string& text, int64_t& value) {
    const std::string t = Trimmed(text);
    if (t.empty()) return false;
    uint64_t u = 0;
    if (ParseGroups(t, '.', 4, 10, 255, u) || ParseGroups(t, ':', 6, 16, 255, u) || ParseGroups(t, '-', 6, 16, 255, u)) {
        value = static_cast<int64_t>(u);
        return true;
    }
    const char* p = t.c_str();
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    if (!std::isxdigit(static_cast<unsigned char>(*p))) return false;
    char* end = nullptr;
    errno = 0;
    u = std::strtoull(p, &end, base);
    if (*end != 0 || errno == ERANGE) return false;
    if (base == 10 && !negative && u > static_cast<uint64_t>(INT64_MAX)) return false;
    if (base == 10 && negative && u > static_cast<uint64_t>(INT64_MAX) + 1) return false;
    value = negative ? static_cast<int64_t>(0 - u) : static_cast<int64_t>(u);
    return true;
}

std::string FormatFloat(double value) {
    char buf[64];
    for (int precision = 15; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, value);
        if (std::strtod(buf, nullptr) == value) break;
    }
    return buf;
}

bool ParseFloatText(const std::string& text, double& value) {
    const std::string t = Trimmed(text);
    if (t.empty()) return false;
    char* end = nullptr;
    value = std::strtod(t.c_str(), &end);
    return *end == 0;
}

std::string FormatHexBytes(const uint8_t* data, size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        s.push_back(digits[data[i] >> 4]);
        s.push_back(digits[data[i] & 15]);
    }
    return s;
}

bool ParseHexBytes(const std::string& text, std::string& bytes) {
    std::string t = Trimmed(text);
    if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = t.substr(2);
    if (t.size() % 2) return false;
    bytes.clear();
    for (size_t i = 0; i < t.size(); i += 2) {
        if (!std::isxdigit(static_cast<unsigned char>(t[i])) || !std::isxdigit(static_cast<unsigned char>(t[i + 1]))) return false;
        bytes.push_back(static_cast<char>(std::strtoul(t.substr(i, 2).c_str(), nullptr, 16)));
    }
    return true;
}

} // namespace detail
} // namespace GenApi
