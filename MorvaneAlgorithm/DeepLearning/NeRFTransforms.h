#pragma once
// NeRF-style transforms files: for every image of a data set its camera-to-world
// matrix under "frames", with the field of view. Written by the CameraPreset
// exporters WriteInstantNGPTransforms, Write3DGSBlenderTransforms and
// WriteFullNeRFDataset from the poses of a motion file or of a fixed grid.
#include <vector>

namespace MorvaneAlgorithm {

// The four rows of a 4 x 4 matrix, each a list of four values: the
// "transform_matrix" of a frame.
std::vector<std::vector<float>> MatrixToNestedVector(const float m[4][4]);

}  // namespace MorvaneAlgorithm
