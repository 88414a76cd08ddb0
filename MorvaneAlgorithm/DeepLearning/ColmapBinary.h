#pragma once
// Little-endian field packing for the binary sparse-model files: values are
// appended to a byte string in order, without padding, and the whole string is
// written at once.
#include <bit>
#include <cstring>
#include <string>
#include <type_traits>

namespace MorvaneAlgorithm {

static_assert(std::endian::native == std::endian::little, "the sparse-model files are little-endian");

class ColmapBytes {
public:
    template <typename T>
    void put(T value) {
        static_assert(std::is_arithmetic_v<T>);
        char raw[sizeof(T)];
        std::memcpy(raw, &value, sizeof(T));
        m_Bytes.append(raw, sizeof(T));
    }
    // The text and its terminating zero byte.
    void putString(const std::string& text) { m_Bytes.append(text.c_str(), text.size() + 1); }
    void reserve(size_t n) { m_Bytes.reserve(n); }
    const std::string& bytes() const { return m_Bytes; }

private:
    std::string m_Bytes;
};

}  // namespace MorvaneAlgorithm
