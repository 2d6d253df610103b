#pragma once
// The string type of the node-map engine. It is a std::string that also converts to a
// C string, so that names and values pass unchanged to code that takes either.
#include <string>
#include <vector>

namespace GenICam {

class gcstring : public std::string {
public:
    gcstring() = default;
    gcstring(const char* text) : std::string(text ? text : "") {}
    gcstring(const char* text, size_t length) : std::string(text ? text : "", text ? length : 0) {}
    gcstring(const std::string& text) : std::string(text) {}
    gcstring(std::string&& text) noexcept : std::string(std::move(text)) {}
    gcstring(size_t count, char c) : std::string(count, c) {}

    // Valid while the string is unchanged.
    operator const char*() const { return c_str(); }
};

using gcstring_vector = std::vector<gcstring>;

} // namespace GenICam
