#pragma once
// The data files the demo window and the example scenes read from Resources/ that
// are not kept in the repository: the environment map "PaperMillE2000.hdr" (in
// two folders), a demo head volume (a ".info" description naming a 16-bit
// intensity raw file and an 8-bit label mask raw file) and the head's skin as a
// triangle mesh (a Wavefront OBJ file) for the mesh examples.
//
// They are made by the program `morvane_generate_demo_assets`, which the build
// runs before it links `morvane`. Everything is computed from closed formulas and
// integer hashes, so every run writes the same bytes.
//
// The head phantom's labels are the ones the committed transfer function
// "Resources/Preset/brain-mask-tf.txt" colours: the mask's values run from 0 to
// kHeadLabelMax, so label i is seen at the normalised position i / kHeadLabelMax.
//
// No Qt here: the generator links only the algorithm library. Log lines name
// "MorvaneGUI/Main/DemoAssets".
#include <cstdint>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Device/VectorTypes.h"
#include "MorvaneAlgorithm/Shape/ModelLoading.h"

namespace MorvaneGUI {

// Labels of the head phantom's mask.
enum HeadLabel : uint8_t {
    kLabelBackground = 0,
    kLabelSoftTissue = 1,  // scalp, face, neck
    kLabelSkull = 2,
    kLabelCsf = 3,  // the fluid around the brain and in the ventricles
    kLabelBrain = 4,
    kLabelEye = 5,
};
inline constexpr int kHeadLabelMax = kLabelEye;

// Intensity (Hounsfield-like units) of each label, before the noise of ±4.
inline constexpr int16_t kHeadIntensity[] = {-1000, 40, 1200, 8, 36, 15};

// Paths below the Resources folder.
inline constexpr const char* kDemoEnvironmentMap = "SceneGeometry-Demo/EnvironmentLight/PaperMillE2000.hdr";
inline constexpr const char* kPresetEnvironmentMap = "Preset/PaperMillE2000.hdr";
inline constexpr const char* kDemoHeadInfo = "SceneGeometry-Demo/Volume/DemoHead.info";
inline constexpr const char* kDemoHeadIntensity = "SceneGeometry-Demo/Volume/DemoHead.raw";
inline constexpr const char* kDemoHeadMask = "SceneGeometry-Demo/Volume/DemoHead-Mask.raw";
inline constexpr const char* kDemoHeadMesh = "SceneGeometry-Demo/Mesh/DemoHead-Skin.obj";

inline constexpr uint3 kDemoHeadResolution{128, 128, 128};
inline constexpr float kDemoHeadSpacing = 1.2f;  // millimetres, all three axes
inline constexpr unsigned kDemoHeadMeshCells = 128;  // grid of the skin mesh, per axis
inline constexpr int kEnvironmentMapWidth = 512;
inline constexpr int kEnvironmentMapHeight = 256;

// A head seen from the front by a camera on the −z axis: x runs from the head's
// right to its left, y from the crown down to the neck (the first rows of a
// slice are the top of the picture), z from the face to the back of the head.
// Voxel (x, y, z) is at x + X·(y + Y·z).
struct HeadPhantom {
    uint3 resolution{0, 0, 0};
    std::vector<int16_t> intensity;
    std::vector<uint8_t> labels;
};

HeadPhantom GenerateHeadPhantom(uint3 resolution);

// The label of the phantom at a point of its normalised box [−1, 1]³ (same axes
// as the voxels).
uint8_t HeadLabelAt(float x, float y, float z);

// The head's skin at a point of the phantom's box (HeadLabelAt's axes), about
// the distance to it near the surface: negative where HeadLabelAt gives a label
// other than the background, positive outside, except below y = 0.97, where
// the field cuts the neck off flat (everything there is outside).
float HeadSkinField(float x, float y, float z);

// The zero surface of HeadSkinField as a closed mesh, from a grid of cells³ cells
// over the box (vertices about 2 / cells apart). Mesh axes: x as the phantom's, y
// up from the neck to the crown (the phantom's −y, as the demo scenes show the
// volume with its y flipped), z from the face to the back; the box [−1, 1]³, so a
// scene places the head with a mesh scale of half the size it wants. Vertex
// normals point outwards; triangles are counter-clockwise seen from outside;
// texture coordinates are (0, 0).
MorvaneAlgorithm::ModelMesh GenerateHeadSkinMesh(unsigned cells);

// An equirectangular interior (a factory hall with a row of bright windows, roof
// lights and warm lamps) as linear RGB, row 0 at the zenith: width·height·3 floats.
std::vector<float> GenerateEnvironmentMap(int width, int height);

// Writes every demo file below `resourcesDir`, creating the folders. False after
// logging the first file that could not be written.
bool WriteDemoAssets(const std::string& resourcesDir);

}  // namespace MorvaneGUI
