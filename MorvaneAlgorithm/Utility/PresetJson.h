#pragma once
// Readers shared by the JSON blocks of the scene description. A block reader
// applies a key only when it is present with the expected JSON type and keeps the
// field otherwise; these helpers implement that rule once.
//
// Numbers of any JSON kind (signed, unsigned, floating) are accepted for numeric
// fields. Floating values are truncated toward zero for integer fields, and every
// conversion is defined for every input: values outside the target range saturate
// (or wrap where noted) instead of invoking undefined float-to-integer casts.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "MorvaneAlgorithm/Device/VectorTypes.h"
#include "MorvaneAlgorithm/Utility/VectorString.h"

namespace MorvaneAlgorithm::PresetJson {

using json = nlohmann::json;

// The member `key` of `j`; nullptr when `j` is no object or lacks the key.
inline const json* Find(const json& j, const char* key) {
    if (!j.is_object()) return nullptr;
    const auto it = j.find(key);
    return it == j.end() ? nullptr : &*it;
}

inline int32_t ToInt32(const json& v) {
    constexpr int64_t lo = std::numeric_limits<int32_t>::min();
    constexpr int64_t hi = std::numeric_limits<int32_t>::max();
    if (v.is_number_unsigned()) {
        const uint64_t u = v.get<uint64_t>();
        return u > static_cast<uint64_t>(hi) ? static_cast<int32_t>(hi) : static_cast<int32_t>(u);
    }
    if (v.is_number_integer()) {
        const int64_t i = v.get<int64_t>();
        return static_cast<int32_t>(i < lo ? lo : (i > hi ? hi : i));
    }
    const double d = std::trunc(v.get<double>());
    if (std::isnan(d)) return 0;
    if (d <= static_cast<double>(lo)) return static_cast<int32_t>(lo);
    if (d >= static_cast<double>(hi)) return static_cast<int32_t>(hi);
    return static_cast<int32_t>(d);
}

// Unsigned 32-bit value of a number: negative values inside the 32-bit signed
// range wrap (-1 gives 4294967295), larger magnitudes saturate, so that an
// out-of-range input never turns into a small plausible value.
inline uint32_t ToUInt32Wrapping(const json& v) {
    constexpr uint32_t maxU = std::numeric_limits<uint32_t>::max();
    constexpr int64_t lo = std::numeric_limits<int32_t>::min();
    int64_t i = 0;
    if (v.is_number_unsigned()) {
        const uint64_t u = v.get<uint64_t>();
        return u > maxU ? maxU : static_cast<uint32_t>(u);
    }
    if (v.is_number_integer()) {
        i = v.get<int64_t>();
    } else {
        const double d = std::trunc(v.get<double>());
        if (std::isnan(d) || d >= static_cast<double>(maxU)) return maxU;
        if (d <= static_cast<double>(lo)) return static_cast<uint32_t>(lo);
        i = static_cast<int64_t>(d);
    }
    if (i > static_cast<int64_t>(maxU)) return maxU;
    if (i < lo) i = lo;
    return static_cast<uint32_t>(i);
}

// Unsigned 64-bit value of a number; negative values wrap like an integer
// conversion (so they become huge), floating values beyond the range saturate.
inline uint64_t ToUInt64(const json& v) {
    constexpr uint64_t maxU = std::numeric_limits<uint64_t>::max();
    if (v.is_number_unsigned()) return v.get<uint64_t>();
    if (v.is_number_integer()) return static_cast<uint64_t>(v.get<int64_t>());
    const double d = std::trunc(v.get<double>());
    if (std::isnan(d)) return maxU;
    if (d >= 18446744073709551616.0) return maxU;
    if (d >= 0.0) return static_cast<uint64_t>(d);
    if (d < -9223372036854775808.0) return maxU;
    return static_cast<uint64_t>(static_cast<int64_t>(d));
}

inline bool ReadString(const json& j, const char* key, std::string& out) {
    const json* v = Find(j, key);
    if (v == nullptr || !v->is_string()) return false;
    out = v->get<std::string>();
    return true;
}

inline bool ReadBool(const json& j, const char* key, bool& out) {
    const json* v = Find(j, key);
    if (v == nullptr || !v->is_boolean()) return false;
    out = v->get<bool>();
    return true;
}

inline bool ReadFloat(const json& j, const char* key, float& out) {
    const json* v = Find(j, key);
    if (v == nullptr || !v->is_number()) return false;
    out = static_cast<float>(v->get<double>());
    return true;
}

inline bool ReadInt32(const json& j, const char* key, int32_t& out) {
    const json* v = Find(j, key);
    if (v == nullptr || !v->is_number()) return false;
    out = ToInt32(*v);
    return true;
}

// Vector texts "x,y,z" and "x,y"; a malformed text throws from the parser.
inline bool ReadFloat3(const json& j, const char* key, float3& out) {
    const json* v = Find(j, key);
    if (v == nullptr || !v->is_string()) return false;
    out = parseFloat3(v->get<std::string>());
    return true;
}

inline bool ReadFloat2(const json& j, const char* key, float2& out) {
    const json* v = Find(j, key);
    if (v == nullptr || !v->is_string()) return false;
    out = parseFloat2(v->get<std::string>());
    return true;
}

}  // namespace MorvaneAlgorithm::PresetJson
