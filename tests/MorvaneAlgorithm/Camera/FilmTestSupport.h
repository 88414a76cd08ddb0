#pragma once
// Helpers shared by the film tests: presets of a given size and device, and
// reading a buffer (host or device) back.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Device/Device.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "support/LogCapture.h"

namespace MorvaneTest {

// A scene description with the given film size, device and film type (it cannot
// be copied, so it travels inside this holder).
struct FilmScene {
    MorvaneAlgorithm::ScenePreset preset;
    FilmScene(uint64_t width, uint64_t height, bool gpu, int32_t type = MorvaneAlgorithm::FilmType::RGB) {
        preset.m_FilmPreset.width = width;
        preset.m_FilmPreset.height = height;
        preset.m_FilmPreset.type = type;
        preset.m_VisualizerPreset.device = gpu ? "GPU" : "CPU";
    }
    operator const MorvaneAlgorithm::ScenePreset&() const { return preset; }
};

// The bytes of a device array.
inline std::vector<unsigned char> DeviceBytes(const void* device, size_t bytes) {
    std::vector<unsigned char> out(bytes, 0xAB);
    EXPECT_EQ(devMemcpy(out.data(), device, bytes, DevMemcpyKind::DeviceToHost), DevError::Success);
    return out;
}

inline bool AllZero(const void* p, size_t bytes) {
    static const std::vector<unsigned char> zeros(1 << 16, 0);
    const unsigned char* b = static_cast<const unsigned char*>(p);
    for (size_t done = 0; done < bytes; done += zeros.size()) {
        if (std::memcmp(b + done, zeros.data(), std::min(zeros.size(), bytes - done)) != 0) return false;
    }
    return true;
}

// A buffer of a film: its host and device addresses and the bytes per element.
struct FilmBuffer {
    std::string name;
    void* host;
    void* device;
    size_t elementBytes;
};

// Keeps a device fault plan for the lifetime of the object.
class FaultPlanScope {
public:
    explicit FaultPlanScope(const DevFaultPlan& plan) { devSetFaultPlan(plan); }
    ~FaultPlanScope() { devClearFaultPlan(); }
    FaultPlanScope(const FaultPlanScope&) = delete;
    FaultPlanScope& operator=(const FaultPlanScope&) = delete;
};

// The owner's last release of either film.
template <typename FilmT>
void ReleaseFilm(FilmT& film) {
    if constexpr (requires { film.FinalRelease(); }) {
        film.FinalRelease();
    } else {
        film.Release();
    }
}

// Both films refuse a committed size outside 1 .. 4096 before touching anything.
template <typename FilmT>
void ExpectRefusedSizesKeepBuffers() {
    const std::pair<uint64_t, uint64_t> sizes[] = {{0, 16}, {16, 0}, {4097, 16}, {16, 4097}};
    for (const auto& [w, h] : sizes) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        FilmScene scene(12, 10, true);
        MorvaneAlgorithm::ScenePreset& preset = scene.preset;
        FilmT film;
        ASSERT_TRUE(film.Initialize(preset));
        film.spp = 5;
        std::vector<unsigned char> before(sizeof(FilmT));
        std::memcpy(before.data(), &film, sizeof(FilmT));
        preset.m_FilmPreset.width = w;
        preset.m_FilmPreset.height = h;
        bool result = true;
        const std::vector<std::string> errors = CapturedErrors([&] { result = film.InitializeBuffers(preset); });
        EXPECT_FALSE(result);
        EXPECT_EQ(errors, std::vector<std::string>{"invalid width or height in FilmPreset"});
        EXPECT_EQ(std::memcmp(before.data(), &film, sizeof(FilmT)), 0) << "the film changed";
        // A fresh film refuses it in Initialize as well.
        FilmT fresh;
        EXPECT_FALSE(fresh.Initialize(preset));
        EXPECT_EQ(fresh.accumulation_host, nullptr);
        ReleaseFilm(film);
        ReleaseFilm(fresh);
    }
}

}  // namespace MorvaneTest
