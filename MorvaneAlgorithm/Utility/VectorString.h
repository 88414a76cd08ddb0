#pragma once
// Text forms of small vectors: "x,y,z" and "x,y", floats with six decimals
// ("%f"), unsigned components in plain decimal. Formatting and parsing are
// independent of the process locale (the GUI sets the user's locale at start).
//
// The parsers throw std::invalid_argument or std::out_of_range on malformed
// text; their callers (the JSON block readers) catch, log and return false.
#include <string>

#include "MorvaneAlgorithm/Device/VectorTypes.h"

namespace MorvaneAlgorithm {

std::string formatFloat3(const float3& v);
std::string formatFloat2(const float2& v);
std::string formatUInt3(const uint3& v);

float3 parseFloat3(const std::string& text);
float2 parseFloat2(const std::string& text);
uint3 parseUInt3(const std::string& text);

// One float as "%f" would print it in the "C" locale.
std::string formatFloat(float value);
// A number with `decimals` digits after the point ("%.*f"), in the "C" locale.
std::string formatFixed(double value, int decimals);
// The standard string-to-float conversion in the "C" locale: leading white space
// skipped, the rest of the text after the number ignored; throws
// std::invalid_argument("invalid stof argument") or
// std::out_of_range("stof argument out of range").
float parseFloat(const std::string& text);
// Likewise for unsigned integers in base 10 ("invalid stoul argument",
// "stoul argument out of range"); values above 32 bits are out of range.
unsigned long parseULong(const std::string& text);

// Largest component, as max(max(x, y), z) with max(a, b) = a > b ? a : b.
inline float MaxComponent(const float3& v) {
    float m = v.x > v.y ? v.x : v.y;
    return m > v.z ? m : v.z;
}

}  // namespace MorvaneAlgorithm
