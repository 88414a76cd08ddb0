/*
 * Turns one SLTF_Preset into sampled lookup tables. For each table kind whose property the record
 * has, Initialize allocates a zeroed host array of tableSize + 1 entries (float4 for colour
 * tables, float for scalar ones); when onGPU it also makes a one-row device array with a texture
 * over it. Bake samples the record's node values over NormalizedIntensity into each host table and
 * uploads it. Update later re-bakes only the tables that are present, used by shading, dirty and
 * already allocated, so a table the record gains after Initialize is ignored until the next
 * Initialize. Release may be repeated and is called by Initialize first.
 */
#include "MorvaneAlgorithm/DataMapper/SLTF.h"

#include <algorithm>
#include <new>
#include <string>

#include "MorvaneAlgorithm/Utility/Log.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/DataMapper/CLTF";

// How one table relates to the record: its presence flag, its shading flag, its
// dirty flag and its node values.
struct TableSource {
    int has;      // SltfHas
    int shading;  // SltfShading
    int dirty;    // SltfDirty
    // Exactly one of scalars and colors is set, matching IsColorTable; both point into the record
    // given to SourceOf, so a TableSource is only usable while that record lives.
    const std::vector<float>* scalars;
    const std::vector<float3>* colors;
};

// Any index not matched above, out-of-range ones included, maps to Metallic.
TableSource SourceOf(const SLTF_Preset& s, int table) {
    switch (table) {
        case SltfTable::Emission:
            return {SltfHas::Emission, SltfShading::Emission, SltfDirty::Emission, nullptr, &s.Emission};
        case SltfTable::Absorption:
            return {SltfHas::Absorption, SltfShading::Absorption, SltfDirty::Absorption, nullptr, &s.Absorption};
        case SltfTable::Scattering:
            return {SltfHas::Scattering, SltfShading::Scattering, SltfDirty::Scattering, nullptr, &s.Scattering};
        case SltfTable::Diffuse:
            return {SltfHas::Diffuse, SltfShading::Diffuse, SltfDirty::Diffuse, nullptr, &s.Diffuse};
        case SltfTable::Specular:
            return {SltfHas::Specular, SltfShading::Specular, SltfDirty::Specular, nullptr, &s.Specular};
        case SltfTable::DensityScale:
            return {SltfHas::DensityScale, SltfShading::DensityScale, SltfDirty::DensityScale, &s.DensityScale, nullptr};
        case SltfTable::Opacity:
            return {SltfHas::Opacity, SltfShading::Opacity, SltfDirty::Opacity, &s.Opacity, nullptr};
        case SltfTable::HG_Phase:
            return {SltfHas::HG_Phase, SltfShading::HG_Phase, SltfDirty::HG_Phase, &s.HG_Phase, nullptr};
        case SltfTable::Roughness:
            return {SltfHas::Roughness, SltfShading::Roughness, SltfDirty::Roughness, &s.Roughness, nullptr};
        default:
            return {SltfHas::Metallic, SltfShading::Metallic, SltfDirty::Metallic, &s.Metallic, nullptr};
    }
}

bool IsColorTable(int table) { return table < SltfTable::FirstScalar; }

size_t EntryBytes(int table) { return IsColorTable(table) ? sizeof(float4) : sizeof(float); }

void LogMemoryError(DevError error) { MV_LOG_ERROR(std::string("Cuda memory error: ") + devGetErrorString(error)); }

// The first node interval [p[j], p[j + 1]] that holds x, or n when none does.
size_t FindInterval(const std::vector<float>& p, size_t n, float x) {
    for (size_t j = 0; j + 1 < n; ++j) {
        if (p[j] <= x && x <= p[j + 1]) return j;
    }
    return n;
}

// The value at x inside interval j of one node value (v0 at p[j], v1 at p[j + 1]),
// evaluated in float in this order.
float Lerp(const std::vector<float>& p, size_t j, float x, float v0, float v1) {
    const float width = p[j + 1] - p[j];
    if (width == 0.0f) return v0;
    // Zero width (two nodes at one position) takes the left value instead of dividing by zero.
    // Example: p = {0, 0.5, 1}, j = 0, x = 0.25, v0 = 0, v1 = 1 gives (1 - 0) * 0.25 / 0.5 + 0 =
    // 0.5.
    return (v1 - v0) * (x - p[j]) / width + v0;
}

}  // namespace

bool SLTF::Initialize(const SLTF_Preset& sltf, bool gpu) {
    Release();
    onGPU = gpu;
    for (int t = 0; t < SltfTable::Count; ++t) {
        const TableSource source = SourceOf(sltf, t);
        // hasTable is indexed by the shading position, the host and device tables by the table
        // position.
        hasTable[source.shading] = sltf.hasProperty[source.has];
        if (!hasTable[source.shading]) continue;
        // Zeroed, so that an entry no node interval reaches never holds garbage.
        if (IsColorTable(t)) {
            table[t].color = new (std::nothrow) float4[static_cast<size_t>(tableSize) + 1]();
        } else {
            table[t].scalar = new (std::nothrow) float[static_cast<size_t>(tableSize) + 1]();
        }
        // The scalar pointer serves as the created-table mark for colour tables too;
        // CreateTextures, Bake, Update and Release use the same test.
        if (table[t].scalar == nullptr) {
            MV_LOG_ERROR("Unable to apply for sufficient memory.");
            Release();
            return false;
        }
    }
    // Without the property the earlier value is kept; Release does not reset it.
    if (sltf.hasProperty[SltfHas::GlobalDensityScale]) GlobalDensityScale = sltf.GlobalDensityScale;
    if (onGPU && !CreateTextures()) {
        Release();
        return false;
    }
    managerMode = sltf.managerMode;
    auxValue = sltf.auxValue;
    if (!Bake(sltf)) {
        Release();
        return false;
    }
    return true;
}

bool SLTF::CreateTextures() {
    for (int t = 0; t < SltfTable::Count; ++t) {
        if (table[t].scalar == nullptr) continue;
        const DevChannelFormatDesc format =
            IsColorTable(t) ? devCreateChannelDesc<float4>() : devCreateChannelDesc<float>();
        DevArray_t created = nullptr;
        // The device array holds tableSize entries in one row, one fewer than the host table.
        DevError err = devMallocArray(&created, &format, static_cast<size_t>(tableSize), 1);
        err = devRequireResult(err, created);
        if (err != DevError::Success) {
            LogMemoryError(err);
            return false;
        }
        // Stored before the texture is made, so Release frees the array when the texture creation
        // then fails.
        array[t] = created;

        DevTextureObject object = nullptr;
        err = devCreateArrayTexture(&object, created, DevAddressMode::Clamp, DevAddressMode::Clamp,
                                    DevAddressMode::Clamp, DevFilterMode::Linear, DevReadMode::ElementType);
        if (err != DevError::Success) {
            LogMemoryError(err);
            return false;
        }
        texture[t] = object;
    }
    return true;
}

namespace {

// Uploads the first tableSize entries of one table into its array as one row.
bool Upload(const SLTF& slot, int t) {
    // A host-only slot, or a table without a device array, counts as uploaded.
    if (!slot.onGPU || slot.array[t] == nullptr) return true;
    const size_t rowBytes = static_cast<size_t>(slot.tableSize) * EntryBytes(t);
    // Source pitch and row width are both rowBytes with height 1, so the extra host entry at index
    // tableSize is never copied.
    const DevError err = devMemcpy2DToArray(slot.array[t], 0, 0, slot.table[t].scalar, rowBytes, rowBytes, 1,
                                            DevMemcpyKind::HostToDevice);
    if (err != DevError::Success) {
        MV_LOG_ERROR(std::string("Cuda memcpy error: ") + devGetErrorString(err));
        return false;
    }
    return true;
}

}  // namespace

bool SLTF::Bake(const SLTF_Preset& sltf) {
    bool ok = true;
    for (int t = 0; t < SltfTable::Count; ++t) {
        if (table[t].scalar == nullptr) continue;
        const TableSource source = SourceOf(sltf, t);
        if (IsColorTable(t)) {
            BakeColorTable(sltf, table[t].color, *source.colors);
        } else {
            BakeScalarTable(sltf, table[t].scalar, *source.scalars);
        }
        // Upload is evaluated before ok, so one failed upload does not stop the remaining tables
        // from being baked and uploaded; the result is false if any failed.
        ok = Upload(*this, t) && ok;
    }
    managerMode = sltf.managerMode;
    auxValue = sltf.auxValue;
    return ok;
}

bool SLTF::Update(const SLTF_Preset& sltf) {
    bool ok = true;
    for (int t = 0; t < SltfTable::Count; ++t) {
        const TableSource source = SourceOf(sltf, t);
        // A table that shading does not use is left stale even when it is dirty.
        if (!sltf.hasProperty[source.has] || !sltf.usedByShading[source.shading]) continue;
        if (!sltf.allDirty && !sltf.propertyDirty[source.dirty]) continue;
        // Only tables the initialisation created are written.
        if (table[t].scalar == nullptr) continue;
        if (IsColorTable(t)) {
            BakeColorTable(sltf, table[t].color, *source.colors);
        } else {
            BakeScalarTable(sltf, table[t].scalar, *source.scalars);
        }
        ok = Upload(*this, t) && ok;
    }
    if (sltf.hasProperty[SltfHas::GlobalDensityScale] &&
        (sltf.allDirty || sltf.propertyDirty[SltfDirty::GlobalDensityScale])) {
        GlobalDensityScale = sltf.GlobalDensityScale;
    }
    // auxValue is copied on every update, dirty or not; managerMode is only taken by Initialize
    // and Bake.
    auxValue = sltf.auxValue;
    return ok;
}

void SLTF::Release() {
    for (int t = 0; t < SltfTable::Count; ++t) {
        if (table[t].scalar != nullptr) {
            if (IsColorTable(t)) {
                delete[] table[t].color;
            } else {
                delete[] table[t].scalar;
            }
            table[t].scalar = nullptr;
        }
        // Texture before array: the texture does not keep its array alive.
        if (texture[t] != nullptr) {
            const DevError err = devDestroyTextureObject(texture[t]);
            if (err != DevError::Success) LogMemoryError(err);
            texture[t] = nullptr;
        }
        if (array[t] != nullptr) {
            const DevError err = devFreeArray(array[t]);
            if (err != DevError::Success) LogMemoryError(err);
            array[t] = nullptr;
        }
    }
    // GlobalDensityScale, managerMode and auxValue keep their values.
    std::fill(std::begin(hasTable), std::end(hasTable), false);
}

void SLTF::BakeScalarTable(const SLTF_Preset& sltf, float* out, const std::vector<float>& values) const {
    const std::vector<float>& p = sltf.NormalizedIntensity;
    // Only as many nodes as both lists hold are used; with none, the table is left untouched.
    const size_t n = std::min(p.size(), values.size());
    if (out == nullptr || n == 0) return;
    const int N = tableSize;
    float x = 0.0f;
    // x advances by repeated float addition of step, so later samples carry the accumulated
    // rounding. With tableSize 4, entries 0 to 2 are sampled at 0, step and 2 * step, entry 3
    // takes the last node value and entry 4 copies it.
    for (int i = 0; i <= N - 2; ++i) {
        const size_t j = FindInterval(p, n, x);
        // An x that no interval holds leaves the entry as it was: zero after Initialize, the
        // previous bake after Update.
        if (j < n) out[i] = Lerp(p, j, x, values[j], values[j + 1]);
        x = x + step;
    }
    // The last entry is pinned to the last node value whatever x reached.
    out[N - 1] = values[n - 1];
    out[N] = out[N - 1];
}

void SLTF::BakeColorTable(const SLTF_Preset& sltf, float4* out, const std::vector<float3>& values) const {
    const std::vector<float>& p = sltf.NormalizedIntensity;
    const size_t n = std::min(p.size(), values.size());
    if (out == nullptr || n == 0) return;
    const int N = tableSize;
    float x = 0.0f;
    for (int i = 0; i <= N - 2; ++i) {
        const size_t j = FindInterval(p, n, x);
        if (j < n) {
            const float3 a = values[j];
            const float3 b = values[j + 1];
            // Alpha is 0; each of the three colour channels is interpolated over the same
            // interval.
            out[i] = float4{Lerp(p, j, x, a.x, b.x), Lerp(p, j, x, a.y, b.y), Lerp(p, j, x, a.z, b.z), 0.0f};
        }
        x = x + step;
    }
    const float3 last = values[n - 1];
    out[N - 1] = float4{last.x, last.y, last.z, 0.0f};
    out[N] = out[N - 1];
}

}  // namespace MorvaneAlgorithm
