/*
 * Holds the data mapper's transfer-function settings as an editable preset and moves them between
 * memory, JSON files and a line-based text format. The text reader splits each line into
 * blank-separated tokens and gathers the key lines between SLTF_Start and SLTF_End into one
 * record. Numbers are parsed in the C locale, so the process locale's decimal separator does not
 * change them. Inspect checks the shading-model name and counts records per channel, setting
 * channelPresent where a channel has exactly one. The work on each record is passed to
 * SLTF_Preset.
 */
#include "MorvaneAlgorithm/DataMapper/CltfManagerPreset.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <locale.h>

#include "MorvaneAlgorithm/DataMapper/DataMapperFiles.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Utility/Log.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/DataMapper/CLTF";

using json = nlohmann::json;

// The constructor and Reset both start from this model, and it is one of the names Inspect
// accepts.
const char* const kDefaultSDFType = "KroesScattering";

// Shading models that a data mapper accepts.
const char* const kAcceptedSDFTypes[] = {"None",       "Emission",       "PhongShading", "SphereScattering",
                                         "Lambertian", "KroesScattering"};

// Runs of blanks separate tokens, and leading or trailing blanks produce none. For example " a\tb
// " gives {"a", "b"}, and an all-blank line gives an empty list.
std::vector<std::string> SplitTokens(const std::string& line) {
    std::vector<std::string> tokens;
    size_t i = 0;
    const char* blanks = " \t\r\n\v\f";
    while (i < line.size()) {
        const size_t start = line.find_first_not_of(blanks, i);
        if (start == std::string::npos) break;
        size_t end = line.find_first_of(blanks, start);
        if (end == std::string::npos) end = line.size();
        tokens.push_back(line.substr(start, end - start));
        i = end;
    }
    return tokens;
}

locale_t CLocale() {
    // Created on the first call and kept for the rest of the process, so every parse shares one
    // C-locale handle.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// The standard string-to-double conversion in the "C" locale (leading blanks
// skipped, trailing characters ignored), stored as a float. False when the token
// does not start with a number or lies outside the double range.
bool ParseNumber(const std::string& token, float& value) {
    const char* begin = token.c_str();
    char* end = nullptr;
    // errno is cleared first because strtod_l only sets it on failure, and a stale ERANGE would
    // otherwise reject a good token.
    errno = 0;
    const double d = strtod_l(begin, &end, CLocale());
    // Trailing characters are not checked: "1.5x" gives 1.5, while "x1" fails.
    if (end == begin || errno == ERANGE) return false;
    value = static_cast<float>(d);
    return true;
}

bool IsKeyword(const std::string& token, const char* keyword) { return stringEquals(token, keyword, false); }

// Says what a key line fills: one float, or three floats as a colour.
enum class Slot { None, Scalar, Color };

// Maps a text keyword to the record list it appends to. Only the member pointer that matches slot
// is set.
struct TextKey {
    const char* keyword;
    Slot slot;
    std::vector<float> SLTF_Preset::*scalars;
    std::vector<float3> SLTF_Preset::*colors;
};

const TextKey kTextKeys[] = {
    {"NormalizedIntensity", Slot::Scalar, &SLTF_Preset::NormalizedIntensity, nullptr},
    {"Opacity", Slot::Scalar, &SLTF_Preset::Opacity, nullptr},
    {"DensityScale", Slot::Scalar, &SLTF_Preset::DensityScale, nullptr},
    {"Roughness", Slot::Scalar, &SLTF_Preset::Roughness, nullptr},
    {"Metallic", Slot::Scalar, &SLTF_Preset::Metallic, nullptr},
    {"HG_Phase", Slot::Scalar, &SLTF_Preset::HG_Phase, nullptr},
    {"Diffuse", Slot::Color, nullptr, &SLTF_Preset::Diffuse},
    {"Specular", Slot::Color, nullptr, &SLTF_Preset::Specular},
    {"Emission", Slot::Color, nullptr, &SLTF_Preset::Emission},
    {"Absorption", Slot::Color, nullptr, &SLTF_Preset::Absorption},
    {"Scattering", Slot::Color, nullptr, &SLTF_Preset::Scattering},
};

// lineNumber is 1-based; the caller passes the index plus one.
void LogBadNumber(const std::string& path, size_t lineNumber) {
    MV_LOG_ERROR("Invalid number in line " + std::to_string(lineNumber) + " of " + path + "; the line is skipped.");
}

// Applies one key line inside an SLTF block; unknown keywords are ignored.
void ApplyBlockLine(SLTF_Preset& record, const std::vector<std::string>& tokens, const std::string& path,
                    size_t lineNumber) {
    const std::string& key = tokens[0];
    // The channel name's conversion is stored as returned. Inspect and CLTF::Initialize later skip
    // channels outside Intensity .. Mask2.
    if (IsKeyword(key, "type")) {
        if (tokens.size() != 2) {
            MV_LOG_ERROR("Wrong number of tokens");
            return;
        }
        record.volumeType = volumeTypeFromName(tokens[1]);
        return;
    }
    // GlobalDensityScale is a single value, not a list, so a later line replaces an earlier one
    // and marks the property as given.
    if (IsKeyword(key, "GlobalDensityScale")) {
        if (tokens.size() != 2) {
            MV_LOG_ERROR("Wrong number of tokens");
            return;
        }
        float value = 0.0f;
        if (!ParseNumber(tokens[1], value)) {
            LogBadNumber(path, lineNumber);
            return;
        }
        record.GlobalDensityScale = value;
        record.hasProperty[SltfHas::GlobalDensityScale] = true;
        return;
    }
    for (const TextKey& k : kTextKeys) {
        if (!IsKeyword(key, k.keyword)) continue;
        // The token count includes the key: "Opacity 0.5" is 2 tokens and "Diffuse 1 0.5 0" is 4.
        const size_t wanted = k.slot == Slot::Color ? 4 : 2;
        if (tokens.size() != wanted) {
            MV_LOG_ERROR("Wrong number of tokens");
            return;
        }
        float v[3] = {0.0f, 0.0f, 0.0f};
        // A bad number skips the whole line and nothing is appended, so the lists only ever
        // receive complete entries.
        for (size_t i = 1; i < wanted; ++i) {
            if (!ParseNumber(tokens[i], v[i - 1])) {
                LogBadNumber(path, lineNumber);
                return;
            }
        }
        // Each valid line appends one entry, so a block with three Opacity lines yields a list of
        // three.
        if (k.slot == Slot::Color) {
            (record.*k.colors).push_back(float3{v[0], v[1], v[2]});
        } else {
            (record.*k.scalars).push_back(v[0]);
        }
        return;
    }
}

}  // namespace

// channelPresent{} zeroes the four flags, and the record list starts empty.
CltfManagerPreset::CltfManagerPreset() : SDF_type(kDefaultSDFType), channelPresent{}, CLTF_FetchMode(0) {}

void CltfManagerPreset::Reset() {
    // SetSDFType runs before ClearSLTFs, so it updates the old records just before they are
    // dropped.
    SetSDFType(kDefaultSDFType);
    std::fill(std::begin(channelPresent), std::end(channelPresent), false);
    CLTF_FetchMode = 0;
    ClearSLTFs();
}

// Swapping with an empty vector also releases the list's capacity, which clear() would keep.
void CltfManagerPreset::ClearSLTFs() { std::vector<SLTF_Preset>().swap(m_SLTF_Preset); }

bool CltfManagerPreset::SetSDFType(const std::string& sdfType) {
    SDF_type = sdfType;
    // Every existing record takes the new shading model here. Records added later through GetOrAdd
    // do not receive it from this call.
    for (SLTF_Preset& record : m_SLTF_Preset) record.SetShadingModel(SDF_type);
    return true;
}

bool CltfManagerPreset::SetFetchMode(const std::string& fetchMode) {
    CLTF_FetchMode = cltfFetchModeFromName(fetchMode);
    return true;
}

// A linear search returns the first record of the channel. Otherwise a record is built from the
// channel alone and appended, which can move the list and invalidate earlier references.
SLTF_Preset& CltfManagerPreset::GetOrAdd(int32_t channel) {
    for (SLTF_Preset& record : m_SLTF_Preset) {
        if (record.volumeType == channel) return record;
    }
    m_SLTF_Preset.emplace_back(channel);
    return m_SLTF_Preset.back();
}

SLTF_Preset& CltfManagerPreset::GetOrAddIntensitySLTF() { return GetOrAdd(VolumeType::Intensity); }
SLTF_Preset& CltfManagerPreset::GetOrAddGradientMagnitudeSLTF() { return GetOrAdd(VolumeType::GradientMagnitude); }
SLTF_Preset& CltfManagerPreset::GetOrAddMask1SLTF() { return GetOrAdd(VolumeType::Mask1); }
SLTF_Preset& CltfManagerPreset::GetOrAddMask2SLTF() { return GetOrAdd(VolumeType::Mask2); }

bool CltfManagerPreset::Inspect() {
    const bool known = std::any_of(std::begin(kAcceptedSDFTypes), std::end(kAcceptedSDFTypes),
                                   [this](const char* name) { return stringEquals(SDF_type, name, false); });
    if (!known) {
        MV_LOG_ERROR("Unknown SDF_type \"" + SDF_type +
                     "\"; expected None, Emission, PhongShading, SphereScattering, Lambertian or KroesScattering.");
        return false;
    }
    SetSDFType(SDF_type);

    bool ok = true;
    int perChannel[4] = {0, 0, 0, 0};
    for (SLTF_Preset& record : m_SLTF_Preset) {
        // Once a record fails Inspect, later records are no longer inspected, but they are still
        // counted below.
        if (ok) ok = record.Inspect();
        // Records with a channel outside the four are counted nowhere, so they set no flag.
        if (record.volumeType >= VolumeType::Intensity && record.volumeType <= VolumeType::Mask2) {
            ++perChannel[record.volumeType];
        }
    }

    const char* const tooMany[4] = {"Too many intensity SLTFs", "Too many gradient magnitude SLTFs",
                                    "Too many mask1 SLTFs", "Too many mask2 SLTFs"};
    for (int c = 0; c < 4; ++c) {
        // Exactly one record sets the flag. This loop never clears a flag, so a channel with zero
        // records keeps its earlier value.
        if (perChannel[c] == 1) {
            channelPresent[c] = true;
        } else if (perChannel[c] > 1) {
            MV_LOG_ERROR(tooMany[c]);
            ok = false;
        }
    }

    // Five or more records fail even when every per-channel count passed, for example when extra
    // records name channels outside the four.
    if (m_SLTF_Preset.size() >= 5) {
        MV_LOG_ERROR("Too many SLTFs");
        return false;
    }
    return ok;
}

json CltfManagerPreset::ToJson() const {
    json object = json::object();
    // DataMapperMode is always written as DM_Mode_CLTF. FromJson does not read it back, and
    // channelPresent is not written.
    object["DataMapperMode"] = "DM_Mode_CLTF";
    object["CLTF_FetchMode"] = CLTF_FetchModeToString(CLTF_FetchMode);
    object["SDF_type"] = SDF_type;
    json list = json::array();
    for (const SLTF_Preset& record : m_SLTF_Preset) list.push_back(record.ToJson());
    object["SLTFs"] = std::move(list);
    return object;
}

bool CltfManagerPreset::FromJson(const json& object) {
    if (!object.is_object()) {
        MV_LOG_ERROR("The data-mapper JSON value must be an object.");
        return false;
    }
    const auto fetch = object.find("CLTF_FetchMode");
    // A missing or null key keeps the current value. A key of another type logs a warning and also
    // keeps it.
    if (fetch != object.end() && !fetch->is_null()) {
        if (fetch->is_string()) {
            CLTF_FetchMode = cltfFetchModeFromName(fetch->get<std::string>());
        } else {
            MV_LOG_WARNING("CLTF_FetchMode is not a string; the fetch mode is left unchanged.");
        }
    }
    const auto sdf = object.find("SDF_type");
    if (sdf != object.end() && !sdf->is_null()) {
        if (sdf->is_string()) {
            // The name is taken as given; Inspect is what checks it against the accepted list.
            SDF_type = sdf->get<std::string>();
        } else {
            MV_LOG_WARNING("SDF_type is not a string; the shading model is left unchanged.");
        }
    }
    const auto list = object.find("SLTFs");
    // A missing or non-array SLTFs leaves the list as it is, while an array replaces the list
    // completely.
    if (list != object.end() && list->is_array()) {
        m_SLTF_Preset.clear();
        for (const json& element : *list) {
            SLTF_Preset record;
            if (!record.FromJson(element)) {
                MV_LOG_ERROR("Error: Failed to recover SLTF_Preset from JSON.");
                // On a bad element the records read before it stay in the list, and the fetch mode
                // and shading model have already changed.
                return false;
            }
            m_SLTF_Preset.push_back(record);
        }
    }
    return true;
}

bool CltfManagerPreset::LoadFromJsonFile(const std::string& path) {
    json document;
    std::string error;
    // On a read or parse failure FromJson is not called, so the preset is left unchanged.
    if (!ReadJsonFile(path, document, error)) {
        MV_LOG_ERROR(error);
        return false;
    }
    return FromJson(document);
}

bool CltfManagerPreset::SaveToJsonFile(const std::string& path) const {
    std::string text;
    try {
        // Indent of four spaces, no ASCII escaping. Invalid UTF-8 in a string makes nlohmann's
        // dump throw, which is caught here.
        text = ToJson().dump(4, ' ', false);
    } catch (const std::exception& e) {
        MV_LOG_ERROR(std::string("Failed to write the data mapper as JSON: ") + e.what());
        return false;
    }
    std::string error;
    if (!WriteTextFile(path, text, error)) {
        MV_LOG_ERROR(error);
        return false;
    }
    return true;
}

bool CltfManagerPreset::LoadFromTextFile(const std::string& path) {
    std::vector<std::string> lines;
    if (!ReadTextLines(path, lines)) {
        MV_LOG_ERROR("Failed to open the file.");
        return false;
    }

    // One record is reused for every block: each SLTF_Start resets it and each SLTF_End appends a
    // copy.
    SLTF_Preset record;
    bool inBlock = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::vector<std::string> tokens = SplitTokens(lines[i]);
        if (tokens.empty()) continue;
        const std::string& key = tokens[0];
        if (inBlock) {
            // A block never closed by SLTF_End is dropped at the end of the file. An SLTF_Start
            // inside a block reaches ApplyBlockLine, which ignores it as an unknown key.
            if (IsKeyword(key, "SLTF_End")) {
                // Records are added to those already present, so loading into a non-empty preset
                // extends it.
                m_SLTF_Preset.push_back(record);
                inBlock = false;
            } else {
                ApplyBlockLine(record, tokens, path, i + 1);
            }
        } else if (IsKeyword(key, "SLTF_Start")) {
            record = SLTF_Preset();
            inBlock = true;
        } else if (IsKeyword(key, "SDF_type")) {
            if (tokens.size() == 2) {
                SDF_type = tokens[1];
            } else {
                MV_LOG_ERROR("Wrong number of tokens");
            }
        }
    }
    // The result is true once the file has been read, even when lines were skipped with logged
    // errors.
    return true;
}

bool CltfManagerPreset::SaveToTextFile(const std::string& path) const {
    // Binary mode keeps the explicit \r\n line ends unchanged on every platform.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out.is_open()) {
        MV_LOG_ERROR("Failed to open the file.");
        return false;
    }
    out << "DataMapper\r\n";
    out << "\t DataMapperMode DM_Mode_CLTF\r\n";
    // The fetch mode is not written, so a text round trip keeps only the shading model and the
    // records.
    out << "\t SDF_type " << SDF_type << "\r\n";
    bool ok = true;
    for (const SLTF_Preset& record : m_SLTF_Preset) {
        // The first record that fails to write stops the loop, and the file then holds only the
        // records before it.
        if (!record.WriteText(out)) {
            ok = false;
            break;
        }
    }
    out.close();
    // Checking fail() after close also catches write errors that only surface at the final flush.
    if (out.fail()) {
        MV_LOG_ERROR("Failed to write the file " + path);
        return false;
    }
    return ok;
}

}  // namespace MorvaneAlgorithm
