/*
 * Implements the host-side transfer-function record: node editing, validation, shading-model
 * flags, and JSON and text output. Every value array runs in parallel with NormalizedIntensity,
 * whose length is the node count. The editing methods insert or erase at the same index in each
 * array whose hasProperty flag is set. Inspect brings every array to the node count, drawing
 * random values for missing entries, then reorders all arrays together by position and snaps the
 * end positions. FromJson fills every array in step and draws any value a node lacks. ToJson and
 * WriteText emit only the properties whose presence flag is set, and WriteText first checks that
 * those arrays match the node count.
 */
#include "MorvaneAlgorithm/DataMapper/SLTF_Preset.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <numeric>
#include <ostream>

#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Utility/HostRandom.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Utility/VectorString.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/DataMapper/CLTF";

using json = nlohmann::json;

// Missing node values and values of newly inserted nodes come from here, as HostRand's result
// scaled by 1/32768.
float RandomUnit() { return static_cast<float>(HostRand()) / 32768.0f; }

float3 RandomColor() {
    // Each component is drawn in its own statement, so the draws from HostRand happen in x, y, z
    // order.
    const float x = RandomUnit();
    const float y = RandomUnit();
    const float z = RandomUnit();
    return float3{x, y, z};
}

// "%g" in the C locale: six significant digits, trailing zeros dropped.
std::string FormatGeneral(float value) {
    // Sixty-four bytes hold any six-digit general form, such as -3.40282e+38, so result.ptr marks
    // the end of the text. For example, 0.1f widens to 0.100000001490116 and prints as "0.1", and
    // 3.0f prints as "3".
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof(buffer), static_cast<double>(value), std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}

std::string FormatGeneral(const float3& c) {
    // The components are separated by single spaces, so {0.6, 0.5, 0.6} gives "0.6 0.5 0.6".
    return FormatGeneral(c.x) + " " + FormatGeneral(c.y) + " " + FormatGeneral(c.z);
}

template <typename T>
void InsertAt(std::vector<T>& values, size_t index, const T& value) {
    // Never past the end, even on a record whose arrays were not brought to size.
    values.insert(values.begin() + static_cast<std::ptrdiff_t>(std::min(index, values.size())), value);
}

template <typename T>
void EraseAt(std::vector<T>& values, size_t index) {
    // An index past the end is ignored, so erasing from an array shorter than the node list leaves
    // that array unchanged.
    if (index < values.size()) values.erase(values.begin() + static_cast<std::ptrdiff_t>(index));
}

// order[k] is the old index of the value that moves to slot k, so every index in order must be
// below values.size(). Inspect fits each array to the node count before calling this. The rebuilt
// copy replaces the array in a single swap.
template <typename T>
void ApplyOrder(std::vector<T>& values, const std::vector<size_t>& order) {
    std::vector<T> sorted;
    sorted.reserve(values.size());
    for (size_t i : order) sorted.push_back(values[i]);
    values.swap(sorted);
}

// Brings an array to exactly n entries: cut, or extended with random values.
void FitScalars(std::vector<float>& values, size_t n) {
    // For example, {a, b, c} with n = 2 becomes {a, b}, and with n = 5 it gets two random values
    // appended.
    if (values.size() > n) values.resize(n);
    while (values.size() < n) values.push_back(RandomUnit());
}

void FitColors(std::vector<float3>& values, size_t n, bool grey) {
    if (values.size() > n) values.resize(n);
    while (values.size() < n) {
        // A grey fill uses one draw for all three components.
        if (grey) {
            const float g = RandomUnit();
            values.push_back(float3{g, g, g});
        } else {
            values.push_back(RandomColor());
        }
    }
}

// Flags for the properties a shading model uses; value is the number that SDF_typeFromString
// returns for the model's name.
struct ShadingModel {
    const char* name;
    int value;
    bool opacity, emission, diffuse, specular, roughness;
};

// Every row sets opacity; only None and Emission set emission, and only PhongShading,
// BlinnMicrofacet and KroesScattering set specular and roughness.
constexpr ShadingModel kShadingModels[] = {
    {"None", 0, true, true, false, false, false},
    {"Emission", 1, true, true, false, false, false},
    {"PhongShading", 2, true, false, true, true, true},
    {"SphereScattering", 3, true, false, true, false, false},
    {"Lambertian", 4, true, false, true, false, false},
    {"BlinnMicrofacet", 5, true, false, true, true, true},
    {"KroesScattering", 6, true, false, true, true, true},
};

const ShadingModel* FindShadingModel(const std::string& name) {
    // The first row whose name matches wins; an unknown name gives null.
    for (const ShadingModel& m : kShadingModels) {
        if (stringEquals(name, m.name, false)) return &m;
    }
    return nullptr;
}

float3 ReadColor(const json& node, const char* key) {
    const auto it = node.find(key);
    // A key that is missing or holds a non-string gets a random colour, so the load does not fail.
    if (it != node.end() && it->is_string()) return parseFloat3(it->get<std::string>());
    return RandomColor();
}

float ReadScalar(const json& node, const char* key) {
    const auto it = node.find(key);
    // A key that is missing or holds a non-number gets a random value instead.
    if (it != node.end() && it->is_number()) return it->get<float>();
    return RandomUnit();
}

}  // namespace

int SDF_typeFromString(const std::string& name) {
    const ShadingModel* m = FindShadingModel(name);
    // An unknown name maps to 0, the same value as None.
    return m != nullptr ? m->value : 0;
}

SLTF_Preset::SLTF_Preset()
    : hasProperty{},
      usedByShading{},
      allDirty(false),
      propertyDirty{},
      volumeType(VolumeType::Intensity),
      GlobalDensityScale(1.0f),
      managerMode(0),
      auxValue(1) {
    // The loop starts at 1, so slot 0 (GlobalDensityScale) keeps the false from the initialiser
    // and every node property is marked present.
    for (int i = 1; i < SltfHas::Count; ++i) hasProperty[i] = true;
}

SLTF_Preset::SLTF_Preset(int32_t channel) : SLTF_Preset() {
    volumeType = channel;
    // Only an Intensity channel carries the record-wide density scale; other channels keep 1.0
    // with the flag off.
    hasProperty[SltfHas::GlobalDensityScale] = channel == VolumeType::Intensity;
    GlobalDensityScale = channel == VolumeType::Intensity ? 3.0f : 1.0f;

    const float3 shade0{0.6f, 0.5f, 0.6f};
    const float3 shade1{0.3f, 0.4f, 0.3f};
    // Nodes at exactly 0 and 1 let Inspect accept the record without snapping it.
    NormalizedIntensity = {0.0f, 1.0f};
    Opacity = {0.2f, 0.5f};
    Roughness = {0.2f, 0.5f};
    Diffuse = {float3{0.6f, 0.2f, 0.2f}, float3{0.6f, 0.7f, 0.5f}};
    Specular = {shade0, shade1};
    Scattering = {shade0, shade1};
    Emission = {shade0, shade1};
    Absorption = {shade0, shade1};
    Metallic = {0.5f, 0.5f};
    HG_Phase = {0.5f, 0.5f};
    DensityScale = {0.5f, 0.5f};
}

SLTF_Preset& SLTF_Preset::operator=(const SLTF_Preset& other) {
    if (this == &other) return *this;
    // hasProperty is a plain array, so it is copied element by element.
    std::copy(std::begin(other.hasProperty), std::end(other.hasProperty), std::begin(hasProperty));
    volumeType = other.volumeType;
    GlobalDensityScale = other.GlobalDensityScale;
    NormalizedIntensity = other.NormalizedIntensity;
    DensityScale = other.DensityScale;
    Opacity = other.Opacity;
    HG_Phase = other.HG_Phase;
    Emission = other.Emission;
    Absorption = other.Absorption;
    Scattering = other.Scattering;
    Diffuse = other.Diffuse;
    Specular = other.Specular;
    Roughness = other.Roughness;
    Metallic = other.Metallic;
    return *this;
}

int SLTF_Preset::CountShownProperties() const {
    // Each row pairs a property's hasProperty slot with its usedByShading slot, because the two
    // arrays order properties differently: Opacity is slot 2 in one and slot 1 in the other.
    const int shown[][2] = {
        {SltfHas::Opacity, SltfShading::Opacity},       {SltfHas::Diffuse, SltfShading::Diffuse},
        {SltfHas::Specular, SltfShading::Specular},     {SltfHas::Roughness, SltfShading::Roughness},
        {SltfHas::Metallic, SltfShading::Metallic},     {SltfHas::Emission, SltfShading::Emission},
        {SltfHas::Absorption, SltfShading::Absorption}, {SltfHas::Scattering, SltfShading::Scattering},
        {SltfHas::HG_Phase, SltfShading::HG_Phase},
    };
    int count = 0;
    for (const auto& s : shown) {
        if (hasProperty[s[0]] && usedByShading[s[1]]) ++count;
    }
    return count;
}

int SLTF_Preset::InsertNode(float position, float opacity) {
    const size_t n = NormalizedIntensity.size();
    // With fewer than two nodes there is no interval to insert into.
    if (n < 2) return -1;
    const double x = position;
    size_t found = n;
    for (size_t i = 0; i + 1 < n; ++i) {
        // The comparisons are strict, so a position equal to an existing node or outside the first
        // and last nodes finds nothing and yields -1. For example, nodes {0, 0.5, 1} with position
        // 0.7 give found = 1 and at = 2, and the positions become {0, 0.5, 0.7, 1}.
        if (static_cast<double>(NormalizedIntensity[i]) < x && x < static_cast<double>(NormalizedIntensity[i + 1])) {
            found = i;
            break;
        }
    }
    if (found == n) return -1;
    const size_t at = found + 1;

    InsertAt(NormalizedIntensity, at, position);
    // Opacity takes the caller's value whatever its flag says. The other properties get a random
    // value only when present, so an absent array keeps its length.
    InsertAt(Opacity, at, opacity);
    if (hasProperty[SltfHas::DensityScale]) InsertAt(DensityScale, at, RandomUnit());
    if (hasProperty[SltfHas::HG_Phase]) InsertAt(HG_Phase, at, RandomUnit());
    if (hasProperty[SltfHas::Emission]) InsertAt(Emission, at, RandomColor());
    if (hasProperty[SltfHas::Absorption]) InsertAt(Absorption, at, RandomColor());
    if (hasProperty[SltfHas::Scattering]) InsertAt(Scattering, at, RandomColor());
    if (hasProperty[SltfHas::Diffuse]) InsertAt(Diffuse, at, RandomColor());
    if (hasProperty[SltfHas::Specular]) InsertAt(Specular, at, RandomColor());
    if (hasProperty[SltfHas::Metallic]) InsertAt(Metallic, at, RandomUnit());
    if (hasProperty[SltfHas::Roughness]) InsertAt(Roughness, at, RandomUnit());
    return static_cast<int>(at);
}

int SLTF_Preset::RemoveNode(int selection, int index) {
    // An index outside the node list changes nothing and returns the selection as given.
    if (index < 0 || static_cast<size_t>(index) >= NormalizedIntensity.size()) return selection;
    const size_t at = static_cast<size_t>(index);
    EraseAt(NormalizedIntensity, at);
    if (hasProperty[SltfHas::Opacity]) EraseAt(Opacity, at);
    if (hasProperty[SltfHas::DensityScale]) EraseAt(DensityScale, at);
    if (hasProperty[SltfHas::HG_Phase]) EraseAt(HG_Phase, at);
    if (hasProperty[SltfHas::Emission]) EraseAt(Emission, at);
    if (hasProperty[SltfHas::Absorption]) EraseAt(Absorption, at);
    if (hasProperty[SltfHas::Scattering]) EraseAt(Scattering, at);
    if (hasProperty[SltfHas::Diffuse]) EraseAt(Diffuse, at);
    if (hasProperty[SltfHas::Specular]) EraseAt(Specular, at);
    if (hasProperty[SltfHas::Metallic]) EraseAt(Metallic, at);
    if (hasProperty[SltfHas::Roughness]) EraseAt(Roughness, at);
    // A selection after the removed node moves down by one, and a selection on it moves to the
    // previous node. For example, selection 3 with index 1 gives 2, selection 1 with index 1 gives
    // 0, and selection 0 with index 2 stays 0.
    return selection >= index ? selection - 1 : selection;
}

int SLTF_Preset::SetNode(int index, float position, float opacity) {
    if (index < 0) return index;
    const size_t at = static_cast<size_t>(index);
    // Nothing is re-sorted here, so a moved node can pass its neighbour until Inspect reorders the
    // nodes.
    if (at < NormalizedIntensity.size()) NormalizedIntensity[at] = position;
    if (hasProperty[SltfHas::Opacity] && at < Opacity.size()) Opacity[at] = opacity;
    return index;
}

void SLTF_Preset::ClearDirtyFlags() {
    allDirty = false;
    std::fill(std::begin(propertyDirty), std::end(propertyDirty), false);
}

bool SLTF_Preset::SetShadingModel(const std::string& sdfType) {
    // The flags are cleared first, so an unknown model name leaves every property unused; the
    // result is true either way.
    std::fill(std::begin(usedByShading), std::end(usedByShading), false);
    if (const ShadingModel* m = FindShadingModel(sdfType)) {
        usedByShading[SltfShading::Opacity] = m->opacity;
        usedByShading[SltfShading::Emission] = m->emission;
        usedByShading[SltfShading::Diffuse] = m->diffuse;
        usedByShading[SltfShading::Specular] = m->specular;
        usedByShading[SltfShading::Roughness] = m->roughness;
    }
    return true;
}

bool SLTF_Preset::Inspect() {
    const size_t n = NormalizedIntensity.size();
    if (n < 2) {
        MV_LOG_ERROR("The number of nodes in the transfer function must be at least 2.");
        return false;
    }

    // Every array is fitted whether or not its property is present, so all arrays have n entries
    // before the reorder indexes them.
    FitScalars(Opacity, n);
    FitScalars(DensityScale, n);
    FitColors(Diffuse, n, false);
    FitColors(Specular, n, false);
    FitScalars(Roughness, n);
    FitScalars(Metallic, n);
    FitColors(Emission, n, false);
    FitColors(Absorption, n, false);
    // Scattering alone is filled with grey values.
    FitColors(Scattering, n, true);
    FitScalars(HG_Phase, n);

    // This check comes after the fitting, so a record rejected here has already had its arrays
    // resized.
    if (volumeType != VolumeType::Intensity && hasProperty[SltfHas::GlobalDensityScale]) {
        MV_LOG_ERROR("Only Intensity SLTF can have GlobalDensityScale.");
        return false;
    }

    // Nodes are reordered as a whole so that every value stays with its position;
    // equal positions keep their order. A NaN position sorts last (and then fails
    // the end-position check below) so the ordering stays well defined.
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t{0});
    const std::vector<float>& p = NormalizedIntensity;
    std::stable_sort(order.begin(), order.end(), [&p](size_t a, size_t b) {
        return !std::isnan(p[a]) && (std::isnan(p[b]) || p[a] < p[b]);
    });
    // An order still equal to 0, 1, …, n−1 means the nodes are already sorted, and the copies are
    // skipped.
    if (!std::is_sorted(order.begin(), order.end())) {
        ApplyOrder(NormalizedIntensity, order);
        ApplyOrder(DensityScale, order);
        ApplyOrder(Opacity, order);
        ApplyOrder(HG_Phase, order);
        ApplyOrder(Emission, order);
        ApplyOrder(Absorption, order);
        ApplyOrder(Scattering, order);
        ApplyOrder(Diffuse, order);
        ApplyOrder(Specular, order);
        ApplyOrder(Roughness, order);
        ApplyOrder(Metallic, order);
    }

    const float first = NormalizedIntensity.front();
    const float lastOffset = NormalizedIntensity.back() - 1.0f;
    // Ends within 0.001 of 0 and 1 are snapped exactly, so {0.0004, 0.5, 0.9995} becomes {0, 0.5,
    // 1}. A NaN end fails both tests and rejects the record.
    if (std::fabs(static_cast<double>(first)) < 0.001 && std::fabs(static_cast<double>(lastOffset)) < 0.001) {
        NormalizedIntensity.front() = 0.0f;
        NormalizedIntensity.back() = 1.0f;
        return true;
    }
    MV_LOG_ERROR("The first intensity node value must be 0, and the last intensity node value must be 1.");
    return false;
}

std::string SLTF_Preset::ToString() {
    // Inspect may resize, reorder and snap the arrays, which is why this method is not const. A
    // failed check prefixes the summary with "Invalid ".
    std::string text = Inspect() ? "" : "Invalid ";
    text += "Scalar TransferFunction Preset Properties: Size=[" + std::to_string(NormalizedIntensity.size()) + "]";
    text += " manager DataMapperMode:" + dataMapperModeToName(managerMode);
    text += " Type: " + volumeTypeToName(volumeType);
    // Only node properties are listed; the record-wide GlobalDensityScale flag is not reported.
    const std::pair<int, const char*> names[] = {
        {SltfHas::Opacity, " Opacity "},       {SltfHas::DensityScale, " DensityScale "},
        {SltfHas::Diffuse, " Diffuse "},       {SltfHas::Specular, " Specular "},
        {SltfHas::Roughness, " Roughness "},   {SltfHas::Metallic, " Metallic "},
        {SltfHas::Emission, " Emission "},     {SltfHas::Absorption, " Absorption "},
        {SltfHas::Scattering, " Scattering "}, {SltfHas::HG_Phase, " HG_Phase "},
    };
    for (const auto& [flag, name] : names) {
        if (hasProperty[flag]) text += name;
    }
    return text;
}

json SLTF_Preset::ToJson() const {
    json object = json::object();
    object["volumeType"] = volumeTypeToName(volumeType);
    // GlobalProperties is written as null when the scale is absent, and OneNodeProperties is
    // always null.
    if (hasProperty[SltfHas::GlobalDensityScale]) {
        object["GlobalProperties"] = json{{"GlobalDensityScale", static_cast<double>(GlobalDensityScale)}};
    } else {
        object["GlobalProperties"] = nullptr;
    }
    object["OneNodeProperties"] = nullptr;

    json nodes = json::array();
    for (size_t i = 0; i < NormalizedIntensity.size(); ++i) {
        json node = json::object();
        node["NormalizedIntensity"] = static_cast<double>(NormalizedIntensity[i]);
        // A value missing from a short array is left out; the reader draws it.
        auto putColor = [&](int flag, const char* key, const std::vector<float3>& values) {
            if (hasProperty[flag] && i < values.size()) node[key] = formatFloat3(values[i]);
        };
        auto putScalar = [&](int flag, const char* key, const std::vector<float>& values) {
            if (hasProperty[flag] && i < values.size()) node[key] = static_cast<double>(values[i]);
        };
        putScalar(SltfHas::DensityScale, "DensityScale", DensityScale);
        putScalar(SltfHas::Opacity, "Opacity", Opacity);
        putColor(SltfHas::Diffuse, "Diffuse", Diffuse);
        putColor(SltfHas::Specular, "Specular", Specular);
        putScalar(SltfHas::Roughness, "Roughness", Roughness);
        putScalar(SltfHas::Metallic, "Metallic", Metallic);
        putColor(SltfHas::Emission, "Emission", Emission);
        putColor(SltfHas::Absorption, "Absorption", Absorption);
        putColor(SltfHas::Scattering, "Scattering", Scattering);
        putScalar(SltfHas::HG_Phase, "HG_Phase", HG_Phase);
        nodes.push_back(std::move(node));
    }
    object["NodesPropertiesArray"] = std::move(nodes);
    return object;
}

bool SLTF_Preset::FromJson(const json& object) {
    try {
        // Slot 0 is not reset here; it changes only when GlobalProperties is an object, and
        // otherwise keeps its earlier value.
        for (int i = 1; i < SltfHas::Count; ++i) hasProperty[i] = true;

        if (object.is_object()) {
            const auto type = object.find("volumeType");
            if (type != object.end() && type->is_string()) volumeType = volumeTypeFromName(type->get<std::string>());

            const auto global = object.find("GlobalProperties");
            if (global != object.end() && global->is_object()) {
                const auto scale = global->find("GlobalDensityScale");
                if (scale != global->end() && scale->is_number()) {
                    GlobalDensityScale = scale->get<float>();
                    hasProperty[SltfHas::GlobalDensityScale] = true;
                } else {
                    hasProperty[SltfHas::GlobalDensityScale] = false;
                }
            }

            const auto nodes = object.find("NodesPropertiesArray");
            if (nodes != object.end() && nodes->is_array()) {
                // The arrays are cleared only when a node array is present; a document without one
                // keeps the earlier nodes.
                NormalizedIntensity.clear();
                DensityScale.clear();
                Opacity.clear();
                HG_Phase.clear();
                Emission.clear();
                Absorption.clear();
                Scattering.clear();
                Diffuse.clear();
                Specular.clear();
                Roughness.clear();
                Metallic.clear();
                for (const json& node : *nodes) {
                    const bool hasPosition =
                        node.is_object() && node.contains("NormalizedIntensity") && node["NormalizedIntensity"].is_number();
                    // A node without a numeric position stops the load with false, and the nodes
                    // read before it stay in the arrays.
                    if (!hasPosition) {
                        MV_LOG_ERROR("Node must have the NormalizedIntensity property.");
                        return false;
                    }
                    // Values are read (or drawn) before any array grows, so a node
                    // with a malformed colour adds nothing.
                    const float position = node["NormalizedIntensity"].get<float>();
                    const float3 absorption = ReadColor(node, "Absorption");
                    const float3 emission = ReadColor(node, "Emission");
                    const float3 scattering = ReadColor(node, "Scattering");
                    const float3 specular = ReadColor(node, "Specular");
                    const float3 diffuse = ReadColor(node, "Diffuse");
                    const float densityScale = ReadScalar(node, "DensityScale");
                    const float opacity = ReadScalar(node, "Opacity");
                    const float roughness = ReadScalar(node, "Roughness");
                    const float metallic = ReadScalar(node, "Metallic");
                    const float phase = ReadScalar(node, "HG_Phase");
                    NormalizedIntensity.push_back(position);
                    Absorption.push_back(absorption);
                    Emission.push_back(emission);
                    Scattering.push_back(scattering);
                    Specular.push_back(specular);
                    Diffuse.push_back(diffuse);
                    DensityScale.push_back(densityScale);
                    Opacity.push_back(opacity);
                    Roughness.push_back(roughness);
                    Metallic.push_back(metallic);
                    HG_Phase.push_back(phase);
                }
            }
        }
        return true;
    } catch (const std::exception& e) {
        MV_LOG_ERROR(std::string("Load SLTF_Preset json block error: ") + e.what());
        return false;
    }
}

bool SLTF_Preset::WriteText(std::ostream& out) const {
    const size_t n = NormalizedIntensity.size();
    const std::pair<int, size_t> sizes[] = {
        {SltfHas::Opacity, Opacity.size()},       {SltfHas::DensityScale, DensityScale.size()},
        {SltfHas::Diffuse, Diffuse.size()},       {SltfHas::Specular, Specular.size()},
        {SltfHas::Roughness, Roughness.size()},   {SltfHas::Metallic, Metallic.size()},
        {SltfHas::Emission, Emission.size()},     {SltfHas::Absorption, Absorption.size()},
        {SltfHas::Scattering, Scattering.size()}, {SltfHas::HG_Phase, HG_Phase.size()},
    };
    // Only present properties must match the node count; absent ones are neither checked nor
    // written, so the indexing below stays in range.
    for (const auto& [flag, size] : sizes) {
        if (hasProperty[flag] && size != n) {
            MV_LOG_ERROR("There is an issue with the number of node elements");
            return false;
        }
    }

    // Lines end in CR LF, and a blank line follows the header and each node. A node is written as,
    // for example, "\t NormalizedIntensity 0.5" followed by one "\t Name value" line per present
    // property.
    std::string text = "SLTF_Start\r\n";
    text += "\t type " + volumeTypeToName(volumeType) + "\r\n";
    if (hasProperty[SltfHas::GlobalDensityScale]) {
        text += "\t GlobalDensityScale " + FormatGeneral(GlobalDensityScale) + "\r\n";
    }
    text += "\r\n";
    for (size_t i = 0; i < n; ++i) {
        text += "\t NormalizedIntensity " + FormatGeneral(NormalizedIntensity[i]) + "\r\n";
        auto line = [&text](const char* name, const std::string& value) {
            text += std::string("\t ") + name + " " + value + "\r\n";
        };
        if (hasProperty[SltfHas::Opacity]) line("Opacity", FormatGeneral(Opacity[i]));
        if (hasProperty[SltfHas::DensityScale]) line("DensityScale", FormatGeneral(DensityScale[i]));
        if (hasProperty[SltfHas::Diffuse]) line("Diffuse", FormatGeneral(Diffuse[i]));
        if (hasProperty[SltfHas::Specular]) line("Specular", FormatGeneral(Specular[i]));
        if (hasProperty[SltfHas::Roughness]) line("Roughness", FormatGeneral(Roughness[i]));
        if (hasProperty[SltfHas::Metallic]) line("Metallic", FormatGeneral(Metallic[i]));
        if (hasProperty[SltfHas::Emission]) line("Emission", FormatGeneral(Emission[i]));
        if (hasProperty[SltfHas::Absorption]) line("Absorption", FormatGeneral(Absorption[i]));
        if (hasProperty[SltfHas::Scattering]) line("Scattering", FormatGeneral(Scattering[i]));
        if (hasProperty[SltfHas::HG_Phase]) line("HG_Phase", FormatGeneral(HG_Phase[i]));
        text += "\r\n";
    }
    text += "SLTF_End\r\n";
    // The whole block is built before anything is written, so a size error writes nothing; the
    // result reflects the stream state after the write.
    out << text;
    return static_cast<bool>(out);
}

}  // namespace MorvaneAlgorithm
