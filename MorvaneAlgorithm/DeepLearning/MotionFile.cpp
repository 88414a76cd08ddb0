/*
 * Parses and writes motion files. A line is split into tokens by TokenizeMotionLine and walked by
 * a TokenCursor. KeyOf maps each token to a MotionKey, and each caller decides how many of the
 * following tokens that key consumes. ApplyMotionLine writes the values into the scene's volume
 * and camera, MotionLineImageName only picks out the name, and ReadMotionFile collects every
 * camera pose of a file. On the writing side, CameraPoseLine and MatrixToRowString build the text,
 * and ReplaceFileText replaces a file in binary mode; WriteMotionText wraps it with logging.
 */
#include "MorvaneAlgorithm/DeepLearning/MotionFile.h"

#include <cmath>
#include <fstream>
#include <stdexcept>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Utility/VectorString.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/DeepLearning/MotionFile";

// Radians to degrees divide by this single-precision constant, one step below the
// float nearest pi, as the camera's own angle code does.
constexpr float kPi = 3.1415925f;

// None stands for every token that is not one of the five keys, including the empty token that two
// adjacent blanks produce.
enum class MotionKey { None, VolumeRotateXY, VolumeTranslate, CameraRotateXY, CameraTranslate, CurrentImageName };

// Same length and the same letters ignoring ASCII case; independent of the locale.
bool EqualsIgnoringCase(const std::string& token, const char* key) {
    // The loop walks the key, not the token, so a token shorter than the key fails inside the loop
    // and a longer one fails at the final length check; for example "CameraRotateXYZ" stops with i
    // = 14 against a size of 15.
    size_t i = 0;
    for (; key[i] != '\0'; ++i) {
        if (i >= token.size()) return false;
        char a = token[i], b = key[i];
        // Only the ASCII letters A to Z are folded; every other byte must match exactly.
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return i == token.size();
}

MotionKey KeyOf(const std::string& token) {
    if (EqualsIgnoringCase(token, "VolumeRotateXY")) return MotionKey::VolumeRotateXY;
    if (EqualsIgnoringCase(token, "VolumeTranslate")) return MotionKey::VolumeTranslate;
    if (EqualsIgnoringCase(token, "CameraRotateXY")) return MotionKey::CameraRotateXY;
    if (EqualsIgnoringCase(token, "CameraTranslate")) return MotionKey::CameraTranslate;
    if (EqualsIgnoringCase(token, "CurrentImageName")) return MotionKey::CurrentImageName;
    return MotionKey::None;
}

// The leading decimal number of a token in the "C" locale, 0 when there is none.
// A number beyond the float range also reads as 0, so that no pose is infinite.
float ValueOf(const std::string& token) {
    // Any std::exception thrown by parseFloat gives 0 instead of ending the read of the line.
    try {
        const float v = parseFloat(token);
        return std::isfinite(v) ? v : 0.0f;
    } catch (const std::exception&) {
        return 0.0f;
    }
}

// Cursor over the tokens of one line: the value after a key is the next token,
// whatever it holds; past the end of the line values read as 0 and names as "".
struct TokenCursor {
    // A reference to the caller's token list, so a cursor must not outlive the vector it was built
    // on.
    const std::vector<std::string>& tokens;
    size_t next = 0;

    bool done() const { return next >= tokens.size(); }
    // There is no bounds check here; callers call key() only after done() has returned false.
    const std::string& key() { return tokens[next++]; }
    float value() {
        // The index advances even past the end, so later reads keep returning 0 and done() stays
        // true.
        const size_t i = next++;
        return i < tokens.size() ? ValueOf(tokens[i]) : 0.0f;
    }
    std::string text() {
        const size_t i = next++;
        return i < tokens.size() ? tokens[i] : std::string();
    }
    // This may move the index past the end; done() tests with >=, so the caller's loop still
    // stops.
    void skip(size_t n) { next += n; }
};

}  // namespace

// The fallback matches the name ApplyMotionLine gives a line without "CurrentImageName", so
// exported file paths agree with the replayed images.
std::string MotionPoses::ImageName(size_t k) const { return k < names.size() ? names[k] : "img_" + std::to_string(k); }

std::vector<std::string> TokenizeMotionLine(const std::string& line) {
    std::vector<std::string> tokens;
    size_t pos = 0;
    // Only the blank character splits; tabs stay inside tokens. For example, "a  b " gives "a",
    // "", "b": the trailing blank moves pos to the end, so no further token follows.
    while (pos < line.size()) {
        const size_t blank = line.find(' ', pos);
        if (blank == std::string::npos) {
            tokens.push_back(line.substr(pos));
            break;
        }
        tokens.push_back(line.substr(pos, blank - pos));
        pos = blank + 1;
    }
    return tokens;
}

bool ReadMotionLine(std::istream& in, std::string& line) {
    if (!std::getline(in, line)) return false;
    // A single carriage return is dropped, so CR LF files and LF files read alike.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

std::string MotionLineImageName(const std::string& line, uint32_t frameIndex) {
    const std::vector<std::string> tokens = TokenizeMotionLine(line);
    std::string name = "img_" + std::to_string(frameIndex);
    TokenCursor cursor{tokens};
    while (!cursor.done()) {
        switch (KeyOf(cursor.key())) {
            case MotionKey::VolumeRotateXY:
            // The skip counts equal the number of values ApplyMotionLine reads for each key, so
            // both functions treat the same tokens as keys. When a line names itself twice, the
            // last name wins.
            case MotionKey::CameraRotateXY: cursor.skip(2); break;
            case MotionKey::VolumeTranslate:
            case MotionKey::CameraTranslate: cursor.skip(3); break;
            case MotionKey::CurrentImageName: name = cursor.text(); break;
            case MotionKey::None: break;
        }
    }
    return name;
}

// Values are taken from the following tokens whatever they hold. For example, "CameraRotateXY 10
// CameraTranslate 1 2 3" sets pitch 10 and reads yaw from "CameraTranslate" as 0. The tokens 1, 2
// and 3 are then each logged as unknown tokens. A key that repeats overwrites the earlier values.
bool ApplyMotionLine(ScenePreset& preset, const std::string& line, uint32_t frameIndex, std::string& imageName) {
    const std::vector<std::string> tokens = TokenizeMotionLine(line);
    MedicalVolumeDataPreset& volume = preset.m_MedicalVolumeDataPreset;
    CameraPreset& camera = preset.m_CameraPreset;
    bool applied = false;
    bool named = false;
    TokenCursor cursor{tokens};
    while (!cursor.done()) {
        const std::string& token = cursor.key();
        switch (KeyOf(token)) {
            case MotionKey::VolumeRotateXY:
                volume.RotateXY.x = cursor.value();
                volume.RotateXY.y = cursor.value();
                break;
            case MotionKey::VolumeTranslate:
                volume.Translate.x = cursor.value();
                volume.Translate.y = cursor.value();
                volume.Translate.z = cursor.value();
                break;
            case MotionKey::CameraRotateXY:
                camera.rotateXY.x = cursor.value();
                camera.rotateXY.y = cursor.value();
                break;
            case MotionKey::CameraTranslate:
                camera.translate.x = cursor.value();
                camera.translate.y = cursor.value();
                camera.translate.z = cursor.value();
                break;
            case MotionKey::CurrentImageName:
                imageName = cursor.text();
                named = true;
                break;
            case MotionKey::None:
                MV_LOG_ERROR("Error token: " + token);
                // continue skips the applied flag, so only recognised keys make the result true.
                continue;
        }
        applied = true;
    }
    if (!named) imageName = "img_" + std::to_string(frameIndex);
    return applied;
}

bool ReadMotionFile(const std::string& path, MotionPoses& poses) {
    // The output is cleared first. On failure, it keeps the poses read up to that point.
    poses = MotionPoses{};
    // Binary mode keeps the carriage returns, which ReadMotionLine then removes.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        MV_LOG_ERROR("Cannot open the motion file " + path);
        return false;
    }
    std::string line;
    while (ReadMotionLine(in, line)) {
        const std::vector<std::string> tokens = TokenizeMotionLine(line);
        TokenCursor cursor{tokens};
        while (!cursor.done()) {
            const std::string& token = cursor.key();
            switch (KeyOf(token)) {
                case MotionKey::VolumeRotateXY: cursor.skip(2); break;
                case MotionKey::VolumeTranslate: cursor.skip(3); break;
                case MotionKey::CameraRotateXY: {
                    const float pitch = cursor.value();
                    const float yaw = cursor.value();
                    poses.rotations.push_back(make_float2(pitch, yaw));
                    break;
                }
                case MotionKey::CameraTranslate: {
                    const float x = cursor.value();
                    const float y = cursor.value();
                    const float z = cursor.value();
                    poses.translations.push_back(make_float3(x, y, z));
                    break;
                }
                case MotionKey::CurrentImageName: poses.names.push_back(cursor.text()); break;
                // The first unknown token ends the whole read, unlike the replay, which logs such
                // a token and goes on.
                case MotionKey::None: MV_LOG_ERROR("Error token: " + token); return false;
            }
        }
        // The counts are compared after each line, cumulatively. A rotation-only line therefore
        // fails at once even if the next line holds the matching translation. Names are not
        // counted against the poses, and empty lines pass.
        if (poses.translations.size() != poses.rotations.size()) {
            MV_LOG_ERROR("The size of translates is not equal to rotates!");
            return false;
        }
    }
    return true;
}

float2 LookAtRotateXY(const float3& position, bool poleRule) {
    const float dx = 0.0f - position.x;
    const float dy = 0.0f - position.y;
    const float dz = 0.0f - position.z;
    // The direction is the vector from the position to the origin. For a position at (0, 0, -5),
    // dx is 0 and dz is 5, so yaw and pitch are both 0. The pitch has the sign of position.y.
    const float yaw = std::atan2(dx, dz) * 180.0f / kPi;
    const float pitch = std::atan2(-dy, std::sqrt(dx * dx + dz * dz)) * 180.0f / kPi;
    // The tolerance absorbs float rounding: a pose computed on a pole need not give exactly 90.
    // Near the poles, small x and z values would otherwise give an arbitrary yaw.
    if (poleRule && (std::fabs(pitch - 90.0f) < 0.0001f || std::fabs(pitch + 90.0f) < 0.0001f)) {
        return make_float2(pitch, 0.0f);
    }
    return make_float2(pitch, yaw);
}

// Row-major order with a trailing blank and no line end; the callers append kMotionLineEnd when
// the matrix forms a line.
std::string MatrixToRowString(const float m[4][4]) {
    std::string text;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            text += formatFloat(m[r][c]);
            text += ' ';
        }
    return text;
}

std::string CameraPoseLine(const float2& rotateXY, const float3& translate, const std::string* imageName) {
    std::string line = "CameraRotateXY ";
    line += formatFloat(rotateXY.x) + ' ' + formatFloat(rotateXY.y) + ' ';
    line += "CameraTranslate ";
    line += formatFloat(translate.x) + ' ' + formatFloat(translate.y) + ' ' + formatFloat(translate.z) + ' ';
    if (imageName != nullptr) line += "CurrentImageName " + *imageName + ' ';
    line += kMotionLineEnd;
    return line;
}

bool ReplaceFileText(const std::string& path, const std::string& text, bool& opened) {
    // Binary mode: the CR LF line ends are written as they stand.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // The open result is recorded before writing, so that WriteMotionText and WriteExportFile can
    // tell a failed open from a failed write.
    opened = static_cast<bool>(out);
    if (!opened) return false;
    out << text;
    // Closing flushes the stream, so checking fail() after close also catches errors raised by the
    // flush.
    out.close();
    return !out.fail();
}

bool WriteMotionText(const std::string& path, const std::string& text) {
    bool opened = false;
    if (ReplaceFileText(path, text, opened)) return true;
    MV_LOG_ERROR(opened ? "Failed to write file" : "Failed to open file");
    return false;
}

}  // namespace MorvaneAlgorithm
