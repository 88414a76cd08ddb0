#pragma once
// Motion files ("Motion.txt"): one pose per line, each line a run of keys and
// values separated by single blanks:
//   "VolumeRotateXY" x y   "VolumeTranslate" x y z
//   "CameraRotateXY" pitch yaw   "CameraTranslate" x y z   "CurrentImageName" name
// Keys are matched ignoring letter case; numbers are written as "%f" in the "C"
// locale, each token followed by one blank, and every line ends in CR LF. The
// readers accept LF and CR LF line ends.
//
// Two readers share the tokeniser: the replay applies one line at a time to the
// scene description (ApplyMotionLine), the exporters collect every camera pose of
// a file (ReadMotionFile). Here too live the look-at angles every trajectory
// writer uses and the one-line text form of a 4 x 4 matrix.
#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Device/VectorTypes.h"

namespace MorvaneAlgorithm {

struct ScenePreset;

// Line end of every text file the training-data export writes.
inline constexpr const char* kMotionLineEnd = "\r\n";

// The camera poses of a motion file in file order. `names` may be shorter than
// the pose lists (lines without "CurrentImageName").
struct MotionPoses {
    std::vector<float2> rotations;  // pitch, yaw in degrees
    std::vector<float3> translations;
    std::vector<std::string> names;

    size_t size() const { return translations.size(); }
    // The image name of pose k: its "CurrentImageName", or "img_" + k (the name the
    // replay gives a frame whose line names none) when the list has no entry k.
    std::string ImageName(size_t k) const;
};

// Splits a line at every single blank: two adjacent blanks give an empty token,
// a blank at the end gives nothing further, an empty line gives no token.
std::vector<std::string> TokenizeMotionLine(const std::string& line);

// Reads the next line up to its line feed and drops a carriage return before it.
// False at the end of the stream.
bool ReadMotionLine(std::istream& in, std::string& line);

// Applies one motion line to the scene description's volume and camera pose (the
// replay's rule): a key takes the tokens after it as its values, whatever they
// hold, and missing values read as 0; any other token, the empty one included, is
// logged as "Error token: " + token and passed over. `imageName` becomes the
// line's "CurrentImageName", or "img_" + frameIndex when it names none. True when
// the line held at least one recognised key.
bool ApplyMotionLine(ScenePreset& preset, const std::string& line, uint32_t frameIndex, std::string& imageName);

// The image name a replay gives the frame of `line` (its "CurrentImageName", or
// "img_" + frameIndex), without applying the line and without logging.
std::string MotionLineImageName(const std::string& line, uint32_t frameIndex);

// Reads every camera pose of a motion file (the exporters' rule): volume keys are
// skipped, the first unknown token fails ("Error token: " + token), and so does
// a line whose camera keys do not pair up ("The size of translates is not equal
// to rotates!"). A file without camera keys gives true and empty lists.
bool ReadMotionFile(const std::string& path, MotionPoses& poses);

// Pitch and yaw (degrees) that make a camera at `position` look at the origin.
// With `poleRule` the yaw is 0 when the pitch lies within 0.0001 of +90 or -90.
float2 LookAtRotateXY(const float3& position, bool poleRule = false);

// The 16 elements row by row, each as "%f" followed by one blank, no line end.
std::string MatrixToRowString(const float m[4][4]);

// One camera pose line with its line end: "CameraRotateXY" pitch yaw
// "CameraTranslate" x y z, then "CurrentImageName" name when `imageName` is given.
std::string CameraPoseLine(const float2& rotateXY, const float3& translate, const std::string* imageName = nullptr);

// Replaces `path` with `text` as it stands (CR LF line ends kept); `opened` says
// whether the file could be opened. Logs nothing.
bool ReplaceFileText(const std::string& path, const std::string& text, bool& opened);

// Replaces `path` with `text`. "Failed to open file" when it cannot be opened,
// "Failed to write file" when the write fails; false in both cases.
bool WriteMotionText(const std::string& path, const std::string& text);

}  // namespace MorvaneAlgorithm
