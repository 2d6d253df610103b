#pragma once
// Value texts of ToString and FromString, shared by every node kind.
#include <GenApi/Types.h>
#include <string>

namespace GenApi {
namespace detail {

std::string FormatInt(int64_t value, ERepresentation representation);
// Decimal, "0x" hexadecimal, dotted IPv4 and colon- or dash-separated MAC texts.
bool ParseIntText(const std::string& text, int64_t& value);
// The shortest text that reads back as the same double.
std::string FormatFloat(double value);
bool ParseFloatText(const std::string& text, double& value);
std::string FormatHexBytes(const uint8_t* data, size_t length);
bool ParseHexBytes(const std::string& text, std::string& bytes);

} // namespace detail
} // namespace GenApi
