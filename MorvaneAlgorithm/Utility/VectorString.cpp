#include "MorvaneAlgorithm/Utility/VectorString.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <locale.h>
#include <stdexcept>

namespace MorvaneAlgorithm {
namespace {

// The "C" locale, created once, for strtof_l: it keeps glibc's full grammar
// (hexadecimal, inf, nan, leading '+') while ignoring the process locale.
locale_t cLocale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

}  // namespace

std::string formatFixed(double value, int decimals) {
    char buffer[400];  // the largest double has 309 digits before the point
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, decimals);
    return std::string(buffer, result.ptr);
}

std::string formatFloat(float value) { return formatFixed(static_cast<double>(value), 6); }

float parseFloat(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    float value = strtof_l(begin, &end, cLocale());
    if (end == begin) throw std::invalid_argument("invalid stof argument");
    if (errno == ERANGE) throw std::out_of_range("stof argument out of range");
    return value;
}

unsigned long parseULong(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    unsigned long value = strtoul_l(begin, &end, 10, cLocale());
    if (end == begin) throw std::invalid_argument("invalid stoul argument");
    if (errno == ERANGE || value > UINT32_MAX) throw std::out_of_range("stoul argument out of range");
    return value;
}

std::string formatFloat3(const float3& v) {
    return formatFloat(v.x) + "," + formatFloat(v.y) + "," + formatFloat(v.z);
}

std::string formatFloat2(const float2& v) { return formatFloat(v.x) + "," + formatFloat(v.y); }

std::string formatUInt3(const uint3& v) {
    return std::to_string(v.x) + "," + std::to_string(v.y) + "," + std::to_string(v.z);
}

namespace {

struct ThreePieces {
    std::string x, y, z;
};

ThreePieces splitThree(const std::string& text) {
    const size_t first = text.find(',');
    if (text.empty() || first == std::string::npos) {
        throw std::invalid_argument("Invalid vector string: less than 3 components (missing first comma).");
    }
    const size_t second = first + 1 < text.size() ? text.find(',', first + 1) : std::string::npos;
    if (second == std::string::npos) {
        throw std::invalid_argument("Invalid vector string: less than 3 components (missing second comma).");
    }
    return {text.substr(0, first), text.substr(first + 1, second - first - 1), text.substr(second + 1)};
}

// An unsigned component travels through a single-precision float: exact up to
// 2^24, rounded to the nearest float above that.
unsigned int throughFloat(unsigned long value) {
    const float f = static_cast<float>(value);
    return f >= 4294967295.0f ? UINT32_MAX : static_cast<unsigned int>(f);
}

}  // namespace

float3 parseFloat3(const std::string& text) {
    const ThreePieces p = splitThree(text);
    const float x = parseFloat(p.x);
    const float y = parseFloat(p.y);
    const float z = parseFloat(p.z);
    return float3{x, y, z};
}

uint3 parseUInt3(const std::string& text) {
    const ThreePieces p = splitThree(text);
    const unsigned int x = throughFloat(parseULong(p.x));
    const unsigned int y = throughFloat(parseULong(p.y));
    const unsigned int z = throughFloat(parseULong(p.z));
    return uint3{x, y, z};
}

float2 parseFloat2(const std::string& text) {
    const size_t comma = text.find(',');
    if (text.empty() || comma == std::string::npos) {
        throw std::invalid_argument("Invalid vector2 string: less than 2 components (missing comma).");
    }
    const float x = parseFloat(text.substr(0, comma));
    const float y = parseFloat(text.substr(comma + 1));
    return float2{x, y};
}

}  // namespace MorvaneAlgorithm
