// Volume block: the scene check that resolves the file list into channel files,
// and the preparation of a reload from a file or folder dropped on the render view.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Utility/VectorString.h"
#include "MorvaneAlgorithm/Volume/MedicalVolumeDataPreset.h"
#include "support/TestSupport.h"
#include "tests/MorvaneAlgorithm/Volume/DicomFixture.h"

using namespace MorvaneAlgorithm;
using Messages = std::vector<std::string>;

namespace {

// Result, error messages in order, and the whole log of one call.
struct Outcome {
    bool ok = false;
    Messages errors;
    std::string log;
};

// Runs fn with standard output captured, so every line the call logs lands in o.log instead of the
// console. The error texts are then cut out of that log in the order they were printed.
template <typename Fn>
Outcome run(Fn fn) {
    Outcome o;
    testing::internal::CaptureStdout();
    // The call's own result is kept apart from the log. This lets a test tell a refused call from
    // one that logged errors but still returned true, as RawOnlyBlockRepairsItsSpacingAndGoesOn
    // expects.
    o.ok = fn();
    o.log = testing::internal::GetCapturedStdout();
    const std::string prefix = "Algorithm-Error: \x1b[0m";
    // Each search resumes just past the previous prefix, so repeated errors are all collected. A
    // message ends at " in MorvaneAlgorithm/", so "invalid volumeFile[1] in
    // MedicalVolumeDataPreset" stays whole, because its "in" is not followed by that suffix.
    for (size_t pos = o.log.find(prefix); pos != std::string::npos; pos = o.log.find(prefix, pos)) {
        pos += prefix.size();
        // If no suffix follows, end is npos and substr takes the rest of the log, so that message
        // then carries everything printed after it.
        const size_t end = o.log.find(" in MorvaneAlgorithm/", pos);
        o.errors.push_back(o.log.substr(pos, end - pos));
    }
    return o;
}

// Relative entries resolve against "/data/root" and Demo entries against "Resources/".
// ResolvesPathsByPathType shows the root and the entry path joined with a "/", which gives
// "Resources//CT/head.raw".
Outcome inspect(MedicalVolumeDataPreset& b, const std::string& relativeRoot = "/data/root",
                const std::string& demoRoot = "Resources/") {
    return run([&] { return b.Inspect(relativeRoot, demoRoot); });
}

// Warnings use a different escape sequence after their label than errors, so run() never lists
// them among the errors. A test checks for them here by the start of the message.
bool hasWarning(const Outcome& o, const std::string& message) {
    return o.log.find("Algorithm-Warning: \x1b[m" + message) != std::string::npos;
}

// Builds an entry that passes the per-entry checks: Short data at an absolute path by default. The
// channel goes into volumeType, and the resolution is the one compared with the block's overall
// resolution.
VolumeFile rawEntry(int32_t channel, const uint3& resolution, const std::string& path = "/abs/v.raw",
                    int32_t pathType = PathType::Absolute) {
    VolumeFile f;
    f.volumeType = channel;
    f.fileType = VolumeFileType::raw;
    f.pathType = pathType;
    f.filePath = path;
    f.resolution = resolution;
    f.dataFormat = DataFormat::Short;
    return f;
}

// A DICOM entry names a folder in fileDir and sets no resolution or format, because those come
// from the series when it is loaded.
VolumeFile dicomEntry(const std::string& dir, int32_t pathType) {
    VolumeFile f;
    f.volumeType = VolumeType::Intensity;
    f.fileType = VolumeFileType::dcms;
    f.pathType = pathType;
    f.fileDir = dir;
    return f;
}

// Only the path and its type are set, since the description lists its own data and mask files.
VolumeFile infoEntry(const std::string& path, int32_t pathType = PathType::Absolute) {
    VolumeFile f;
    f.volumeType = VolumeType::None;  // a description names its own channels
    f.fileType = VolumeFileType::info;
    f.pathType = pathType;
    f.filePath = path;
    return f;
}

// Writes a description of a 4 x 6 x 3 short volume with a uchar mask (both files
// created empty) and returns its path.
std::string writeInfo(const MorvaneTest::TempDir& dir, const std::string& name = "vol.info", bool withData = true,
                      const std::string& spacing = "0.7 0.7 1.25") {
    // Empty files are enough here: Inspect and PrepareReload are expected to succeed with them, so
    // the voxel contents are not needed.
    MorvaneTest::WriteFile(dir.file("head.raw"), "");
    MorvaneTest::WriteFile(dir.file("head-mask.raw"), "");
    // Lines end in CRLF. The spacing parameter lets a test vary only that line against the scene's
    // spacing.
    std::string text = "resolution 4 6 3\r\nspacing " + spacing + "\r\n";
    // Without the data and dataformat lines the description holds only a mask, which PrepareReload
    // treats as a mask-only reload.
    if (withData) text += "dataformat short\r\ndata head.raw\r\n";
    text += "mask head-mask.raw\r\nmaskformat uchar\r\n";
    MorvaneTest::WriteFile(dir.file(name), text);
    return dir.file(name);
}

// canonical follows any symbolic link in the temporary folder's path. Paths resolved from a
// description are compared in this form, e.g. folderOf(dir) + "/head.raw".
std::string folderOf(const MorvaneTest::TempDir& dir) { return std::filesystem::canonical(dir.path()).string(); }

// Everything a reload may change, as one comparable text.
std::string reloadState(const MedicalVolumeDataPreset& b) {
    // Writes each channel slot's fields, then the overall resolution and spacing. Comparing this
    // text before and after a refused reload shows that nothing was changed.
    std::ostringstream s;
    for (const VolumeChannelFile& slot : b.ChannelFiles) {
        s << slot.present << ' ' << slot.fileType << ' ' << slot.dataFormat << ' ' << slot.interpolation << ' '
          << slot.filePath << ' ' << slot.fileDir << ' ' << formatUInt3(slot.resolution) << '\n';
    }
    s << formatUInt3(b.Resolution) << ' ' << formatFloat3(b.VoxelSpacing);
    return s.str();
}

}  // namespace

// ---------------------------------------------------------------- Inspect

TEST(MedicalVolumeDataInspect, BlockWithoutFilesPassesUnchecked) {
    MedicalVolumeDataPreset b;
    // Both values are invalid for Inspect, yet with an empty file list it returns true, runs no
    // check and logs nothing.
    b.IntensityClamp = float2{5, 1};
    b.Permute = uint3{7, 7, 7};
    const Outcome o = inspect(b);
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.log, "");
    EXPECT_FALSE(b.ChannelFiles[VolumeType::GradientMagnitude].present) << "nothing is resolved";
}

TEST(MedicalVolumeDataInspect, OverallResolutionOfRawFiles) {
    const char* inconsistent = "volumeFile[i].resolution_load is inconsistent with the overall resolution_load";
    struct Case {
        const char* name;
        uint3 overall;
        uint3 first, second;
        bool ok;
        uint3 expectOverall;
        uint3 expectSecond;  // the second entry's resolution afterwards
    };
    // With a zero overall resolution it is taken from the raw files. When they disagree it ends as
    // the later file's 256,256,99 and Inspect fails. A given overall of 128,128,64 fills an entry
    // left at 0,0,0, while an entry of 128,128,65 fails and leaves the overall unchanged.
    const Case cases[] = {
        {"taken from the files", {0, 0, 0}, {256, 256, 100}, {256, 256, 100}, true, {256, 256, 100},
         {256, 256, 100}},
        {"files disagree", {0, 0, 0}, {256, 256, 100}, {256, 256, 99}, false, {256, 256, 99}, {256, 256, 99}},
        {"entry without one takes the overall", {128, 128, 64}, {128, 128, 64}, {0, 0, 0}, true, {128, 128, 64},
         {128, 128, 64}},
        {"entry differs from the overall", {128, 128, 64}, {128, 128, 64}, {128, 128, 65}, false, {128, 128, 64},
         {128, 128, 65}},
    };
    for (const Case& c : cases) {
        MedicalVolumeDataPreset b;
        b.Resolution = c.overall;
        b.DataFiles = {rawEntry(VolumeType::Intensity, c.first), rawEntry(VolumeType::Mask1, c.second)};
        const Outcome o = inspect(b);
        EXPECT_EQ(o.ok, c.ok) << c.name << o.log;
        if (!c.ok) {
            EXPECT_EQ(o.errors, Messages{inconsistent}) << c.name;
        }
        EXPECT_EQ(formatUInt3(b.Resolution), formatUInt3(c.expectOverall)) << c.name;
        EXPECT_EQ(formatUInt3(b.DataFiles[1].resolution), formatUInt3(c.expectSecond)) << c.name;
        // The channel slot is compared only after a successful run, where the second entry's
        // resolution has reached the Mask1 slot.
        if (c.ok) {
            EXPECT_EQ(formatUInt3(b.ChannelFiles[VolumeType::Mask1].resolution), formatUInt3(c.expectSecond));
        }
    }
}

TEST(MedicalVolumeDataInspect, InvalidEntryIsNamedByItsIndex) {
    MedicalVolumeDataPreset b;
    // An entry failing its own check logs its reason first and then an error naming its index in
    // DataFiles, here 1.
    VolumeFile noFormat = rawEntry(VolumeType::Mask1, uint3{4, 4, 4});
    noFormat.dataFormat = DataFormat::None;
    b.DataFiles = {rawEntry(VolumeType::Intensity, uint3{4, 4, 4}), noFormat};
    const Outcome o = inspect(b);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.errors, (Messages{"dataFormat cannot be none: a raw file is read as one of UChar, Char, UShort, Short, "
                                  "UInt, Int and Float",
                                  "invalid volumeFile[1] in MedicalVolumeDataPreset"}));
}

TEST(MedicalVolumeDataInspect, RawOnlyBlockRepairsItsSpacingAndGoesOn) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A zero, a negative and a NaN component each count as an invalid spacing.
    for (const float3& spacing : {float3{0, 1, 1}, float3{1, -1, 1}, float3{1, 1, nan}}) {
        MedicalVolumeDataPreset b;
        b.VoxelSpacing = spacing;
        b.DataFiles = {rawEntry(VolumeType::Intensity, uint3{8, 8, 8})};
        const Outcome o = inspect(b);
        // With raw files only, the invalid spacing is logged as an error, yet Inspect returns true
        // after setting 0.5 on every axis and still fills the slot.
        EXPECT_TRUE(o.ok) << o.log;
        EXPECT_EQ(o.errors,
                  Messages{"If all of them are raw files, voxelPacing_load must provide valid initialization values."});
        EXPECT_EQ(formatFloat3(b.VoxelSpacing), "0.500000,0.500000,0.500000");
        EXPECT_TRUE(b.ChannelFiles[VolumeType::Intensity].present);
    }
}

TEST(MedicalVolumeDataInspect, ResolvesPathsByPathType) {
    MedicalVolumeDataPreset b;
    // A Relative directory is joined to relativeRoot with a "/", so "series" becomes
    // "/data/root/series". The entry's Nearest interpolation is copied into the slot.
    VolumeFile dicom = dicomEntry("series", PathType::Relative);
    dicom.interpolation = InterpolationType::Nearest;
    VolumeFile demo = rawEntry(VolumeType::Mask1, uint3{64, 64, 93}, "CT/head.raw", PathType::Demo);
    demo.dataFormat = DataFormat::UChar;
    b.DataFiles = {dicom, demo, rawEntry(VolumeType::Mask2, uint3{64, 64, 93}, "/abs/m2.raw", PathType::Absolute)};
    const Outcome o = inspect(b, "/data/root", "Resources/");
    ASSERT_TRUE(o.ok) << o.log;

    const VolumeChannelFile& intensity = b.ChannelFiles[VolumeType::Intensity];
    EXPECT_TRUE(intensity.present);
    EXPECT_EQ(intensity.fileType, VolumeFileType::dcms);
    EXPECT_EQ(intensity.fileDir, "/data/root/series");
    EXPECT_EQ(intensity.filePath, "");
    EXPECT_EQ(intensity.dataFormat, DataFormat::None);
    EXPECT_EQ(intensity.interpolation, InterpolationType::Nearest);
    EXPECT_EQ(formatUInt3(intensity.resolution), "0,0,0") << "the loader takes the series resolution";

    const VolumeChannelFile& mask1 = b.ChannelFiles[VolumeType::Mask1];
    EXPECT_EQ(mask1.filePath, "Resources//CT/head.raw");
    EXPECT_EQ(mask1.fileType, VolumeFileType::raw);
    EXPECT_EQ(mask1.dataFormat, DataFormat::UChar);
    EXPECT_EQ(formatUInt3(mask1.resolution), "64,64,93");
    EXPECT_EQ(b.ChannelFiles[VolumeType::Mask2].filePath, "/abs/m2.raw");

    // The gradient magnitude slot is marked present after a successful Inspect, though no entry
    // names it, and keeps the default TriLinear interpolation.
    const VolumeChannelFile& gradient = b.ChannelFiles[VolumeType::GradientMagnitude];
    EXPECT_TRUE(gradient.present);
    EXPECT_EQ(gradient.interpolation, InterpolationType::TriLinear);
    EXPECT_EQ(gradient.filePath + gradient.fileDir, "") << "the gradient channel has no file";
    // The overall resolution comes from the raw entries, 64,64,93; the DICOM entry adds none.
    EXPECT_EQ(formatUInt3(b.Resolution), "64,64,93");

    // Without any raw file the overall resolution is dropped.
    MedicalVolumeDataPreset onlyDicom;
    // A preset overall of 5,5,5 is cleared to 0,0,0 when no raw file is listed, and an Absolute
    // directory is taken as written.
    onlyDicom.Resolution = uint3{5, 5, 5};
    onlyDicom.DataFiles = {dicomEntry("/series", PathType::Absolute)};
    ASSERT_TRUE(inspect(onlyDicom).ok);
    EXPECT_EQ(formatUInt3(onlyDicom.Resolution), "0,0,0");
    EXPECT_EQ(onlyDicom.ChannelFiles[VolumeType::Intensity].fileDir, "/series");
}

TEST(MedicalVolumeDataInspect, ChannelDefinedTwiceAndSecondInspectFail) {
    struct Case {
        int32_t channel;
        const char* message;
    };
    // Each of the three file channels is checked. The duplicate is reported with the channel's
    // lower-case name, and the slot keeps the first entry's path.
    for (const Case& c : {Case{VolumeType::Intensity, "Repeatedly defining intensity data"},
                          Case{VolumeType::Mask1, "Repeatedly defining mask1 data"},
                          Case{VolumeType::Mask2, "Repeatedly defining mask2 data"}}) {
        MedicalVolumeDataPreset b;
        b.DataFiles = {rawEntry(c.channel, uint3{4, 4, 4}, "/a.raw"), rawEntry(c.channel, uint3{4, 4, 4}, "/b.raw")};
        const Outcome o = inspect(b);
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.errors, Messages{c.message});
        EXPECT_EQ(b.ChannelFiles[static_cast<size_t>(c.channel)].filePath, "/a.raw") << "the first stays";
    }

    // Inspect is meant to run once per block: a second run finds its own slots.
    MedicalVolumeDataPreset b;
    b.DataFiles = {rawEntry(VolumeType::Intensity, uint3{4, 4, 4})};
    ASSERT_TRUE(inspect(b).ok);
    // The slots filled by the first run count as definitions, so the same entry is now reported as
    // repeated.
    const Outcome second = inspect(b);
    EXPECT_FALSE(second.ok);
    EXPECT_EQ(second.errors, Messages{"Repeatedly defining intensity data"});
}

TEST(MedicalVolumeDataInspect, InfoEntryFillsIntensityAndMaskFromItsDescription) {
    MorvaneTest::TempDir dir;
    writeInfo(dir);
    MedicalVolumeDataPreset b;
    b.DataFiles = {infoEntry("vol.info", PathType::Relative)};
    // The relative root is the temporary folder, so "vol.info" resolves inside it. The file names
    // listed in the description then resolve against its folder.
    const Outcome o = inspect(b, dir.path().string());
    ASSERT_TRUE(o.ok) << o.log;
    // The scene's spacing (the default 0.5) wins over the description's, with a warning.
    EXPECT_TRUE(hasWarning(o, "The voxel spacing of the newly loaded volume data is inconsistent with that of the "
                              "already loaded data"))
        << o.log;
    EXPECT_EQ(formatFloat3(b.VoxelSpacing), "0.500000,0.500000,0.500000");
    EXPECT_EQ(formatUInt3(b.Resolution), "4,6,3");

    const VolumeChannelFile& intensity = b.ChannelFiles[VolumeType::Intensity];
    EXPECT_TRUE(intensity.present);
    EXPECT_EQ(intensity.fileType, VolumeFileType::raw);
    EXPECT_EQ(intensity.filePath, folderOf(dir) + "/head.raw");
    EXPECT_EQ(intensity.dataFormat, DataFormat::Short);
    EXPECT_EQ(intensity.interpolation, InterpolationType::TriLinear);
    const VolumeChannelFile& mask = b.ChannelFiles[VolumeType::Mask1];
    EXPECT_EQ(mask.filePath, folderOf(dir) + "/head-mask.raw");
    EXPECT_EQ(mask.dataFormat, DataFormat::UChar);
    // The description's mask gets Nearest interpolation and the uchar format from its maskformat
    // line, while the intensity data keeps TriLinear.
    EXPECT_EQ(mask.interpolation, InterpolationType::Nearest);
    EXPECT_EQ(formatUInt3(mask.resolution), "4,6,3");
    EXPECT_TRUE(b.ChannelFiles[VolumeType::GradientMagnitude].present);

    // A spacing with a zero element takes the described one, without a warning.
    MedicalVolumeDataPreset open;
    open.VoxelSpacing = float3{0, 0.5f, 0.5f};
    open.DataFiles = {infoEntry(dir.file("vol.info"))};
    const Outcome taken = inspect(open);
    ASSERT_TRUE(taken.ok) << taken.log;
    EXPECT_FALSE(hasWarning(taken, "The voxel spacing"));
    // All three described components replace the scene's spacing, although only x was zero.
    EXPECT_EQ(formatFloat3(open.VoxelSpacing), "0.700000,0.700000,1.250000");
}

TEST(MedicalVolumeDataInspect, InfoEntryFailures) {
    MorvaneTest::TempDir dir;
    const std::string info = writeInfo(dir);
    struct Case {
        const char* name;
        std::vector<VolumeFile> files;
        uint3 overall;
        std::string lastError;
    };
    // The info helper is reused, then switched to the nii type on the intensity channel, which
    // Inspect refuses.
    VolumeFile nii = infoEntry("/x.nii");
    nii.fileType = VolumeFileType::nii;
    nii.volumeType = VolumeType::Intensity;
    // A raw Mask2 of 4,6,4 clashes with the described 4,6,3. A raw Mask1 clashes with the
    // described mask. Only the last error of each case is fixed here.
    const Case cases[] = {
        {"resolution differs from a raw file's", {rawEntry(VolumeType::Mask2, uint3{4, 6, 4}), infoEntry(info)},
         {0, 0, 0},
         "The resolution of the newly loaded volume data is inconsistent with that of the already loaded data"},
        {"mask defined by a raw entry and the description",
         {rawEntry(VolumeType::Mask1, uint3{4, 6, 3}), infoEntry(info)}, {0, 0, 0}, "Repeatedly defining mask1 data"},
        {"missing description", {infoEntry(dir.file("none.info"))}, {0, 0, 0}, "Info file load error!"},
        {"nii", {nii}, {0, 0, 0}, "nii fileType is not supported"},
    };
    for (const Case& c : cases) {
        MedicalVolumeDataPreset b;
        b.Resolution = c.overall;
        b.DataFiles = c.files;
        const Outcome o = inspect(b);
        EXPECT_FALSE(o.ok) << c.name;
        ASSERT_FALSE(o.errors.empty()) << c.name;
        EXPECT_EQ(o.errors.back(), c.lastError) << c.name;
    }
}

// Each case starts from a block that would pass and breaks one or two settings. The expected list
// is the whole error output, so only the first failed check is reported.
TEST(MedicalVolumeDataInspect, BlockChecksReportTheFirstFault) {
    struct Case {
        const char* name;
        void (*change)(MedicalVolumeDataPreset&);
        Messages errors;
    };
    const Case cases[] = {
        {"clamp empty", [](MedicalVolumeDataPreset& b) { b.IntensityClamp = float2{100, 100}; },
         {"invalid dataClamp range in MedicalVolumeDataPreset"}},
        {"clamp NaN",
         [](MedicalVolumeDataPreset& b) { b.IntensityClamp.x = std::numeric_limits<float>::quiet_NaN(); },
         {"invalid dataClamp range in MedicalVolumeDataPreset"}},
        {"clamp before gradient",
         [](MedicalVolumeDataPreset& b) {
             // The clamp has its minimum above its maximum and the gradient clamp is zero. Only
             // the clamp error appears, because the clamp is checked first.
             b.IntensityClamp = float2{1, 0};
             b.GradientClamp = 0;
         },
         {"invalid dataClamp range in MedicalVolumeDataPreset"}},
        {"gradient", [](MedicalVolumeDataPreset& b) { b.GradientClamp = 0; },
         {"invalid MaxGradientMagnitude in MedicalVolumeDataPreset"}},
        {"resize", [](MedicalVolumeDataPreset& b) { b.ResizeScale = -1; },
         {"invalid ResizeScale in MedicalVolumeDataPreset"}},
        {"spacing scale", [](MedicalVolumeDataPreset& b) { b.SpacingScale = 0; },
         {"invalid Scale in MedicalVolumeDataPreset"}},
        {"bound empty on y",
         [](MedicalVolumeDataPreset& b) {
             b.Bound.start.y = 0.5f;
             b.Bound.end.y = 0.5f;
         },
         {"invalid bound in MedicalVolumeDataPreset"}},
        {"bound beyond 1", [](MedicalVolumeDataPreset& b) { b.Bound.end.z = 1.01f; },
         {"invalid bound in MedicalVolumeDataPreset"}},
        {"permute repeats", [](MedicalVolumeDataPreset& b) { b.Permute = uint3{0, 1, 1}; },
         {"invalid permute in MedicalVolumeDataPreset"}},
        {"permute above 2", [](MedicalVolumeDataPreset& b) { b.Permute = uint3{0, 1, 3}; },
         {"invalid permute in MedicalVolumeDataPreset"}},
        {"octree level", [](MedicalVolumeDataPreset& b) { b.OctreeAttribute.topLevel = 9; },
         {"topLevel cannot be greater than or equal to 8.", "invalid octree in MedicalVolumeDataPreset"}},
        {"octree level checked for plain textures too",
         [](MedicalVolumeDataPreset& b) {
             // The octree top level is checked for a Texture3D block too. 3 fails as below 4,
             // while 9 in the case above fails as 8 or more.
             b.Structure = VolumeStructure::Texture3D;
             b.OctreeAttribute.topLevel = 3;
         },
         {"topLevel cannot be less than 4.", "invalid octree in MedicalVolumeDataPreset"}},
    };
    for (const Case& c : cases) {
        MedicalVolumeDataPreset b;
        // One valid raw entry, so Inspect reaches the block checks instead of returning early on
        // an empty list.
        b.DataFiles = {rawEntry(VolumeType::Intensity, uint3{4, 4, 4})};
        c.change(b);
        const Outcome o = inspect(b);
        EXPECT_FALSE(o.ok) << c.name;
        EXPECT_EQ(o.errors, c.errors) << c.name;
    }
}

// ---------------------------------------------------------------- PrepareReload

namespace {

// A block showing a loaded volume: intensity and mask2 files, axes X and Y
// swapped, so the loaded resolution is the permuted one.
void setShownVolume(MedicalVolumeDataPreset& b) {
    VolumeChannelFile& intensity = b.ChannelFiles[VolumeType::Intensity];
    intensity.present = true;
    intensity.fileType = VolumeFileType::raw;
    intensity.filePath = "/old/volume.raw";
    intensity.dataFormat = DataFormat::UShort;
    intensity.interpolation = InterpolationType::Nearest;
    intensity.resolution = uint3{4, 6, 3};
    b.ChannelFiles[VolumeType::GradientMagnitude].present = true;
    b.ChannelFiles[VolumeType::Mask2].present = true;
    b.ChannelFiles[VolumeType::Mask2].filePath = "/old/mask2.raw";
    // The file resolution is 4,6,3. LoadedResolution is that value after Permute 1,0,2 swaps X and
    // Y, giving 6,4,3.
    b.Resolution = uint3{4, 6, 3};
    b.VoxelSpacing = float3{1, 1, 2};
    b.Permute = uint3{1, 0, 2};
    b.LoadedResolution = uint3{6, 4, 3};
}

}  // namespace

TEST(MedicalVolumeDataReload, DescriptionWithIntensityReloadsEverything) {
    MorvaneTest::TempDir dir;
    MedicalVolumeDataPreset b;
    setShownVolume(b);
    // ReloadPath holds the dropped file or folder that PrepareReload resolves.
    b.ReloadPath = writeInfo(dir);
    // full starts false, so the test sees PrepareReload set it true when the description holds
    // intensity data.
    bool full = false;
    const Outcome o = run([&] { return b.PrepareReload(full); });
    ASSERT_TRUE(o.ok) << o.log;
    EXPECT_TRUE(full);
    EXPECT_EQ(o.errors, Messages{});
    const VolumeChannelFile& intensity = b.ChannelFiles[VolumeType::Intensity];
    EXPECT_TRUE(intensity.present);
    EXPECT_EQ(intensity.filePath, folderOf(dir) + "/head.raw");
    EXPECT_EQ(intensity.dataFormat, DataFormat::Short);
    EXPECT_EQ(intensity.interpolation, InterpolationType::TriLinear);
    EXPECT_EQ(b.ChannelFiles[VolumeType::Mask1].filePath, folderOf(dir) + "/head-mask.raw");
    // A full reload clears every slot the description does not fill, here the old Mask2 and the
    // gradient slot.
    EXPECT_FALSE(b.ChannelFiles[VolumeType::Mask2].present) << "the old mask2 goes";
    EXPECT_FALSE(b.ChannelFiles[VolumeType::GradientMagnitude].present);
    EXPECT_EQ(formatUInt3(b.Resolution), "4,6,3");
    // In a reload the described spacing replaces the block's 1,1,2. In Inspect, by contrast, a
    // valid scene spacing wins.
    EXPECT_EQ(formatFloat3(b.VoxelSpacing), "0.700000,0.700000,1.250000");
}

TEST(MedicalVolumeDataReload, MaskOnlyDescriptionMustFitTheLoadedVolume) {
    MorvaneTest::TempDir dir;
    // withData false leaves only the mask lines in the description.
    const std::string info = writeInfo(dir, "mask.info", false);

    // 4 x 6 x 3 with X and Y swapped is the loaded 6 x 4 x 3.
    MedicalVolumeDataPreset b;
    setShownVolume(b);
    b.ReloadPath = info;
    const std::string before = reloadState(b);
    // full starts true so the test sees it cleared: only Mask1 is reloaded and the other slots
    // stay.
    bool full = true;
    const Outcome o = run([&] { return b.PrepareReload(full); });
    ASSERT_TRUE(o.ok) << o.log;
    EXPECT_FALSE(full) << "only the mask is reloaded";
    EXPECT_EQ(b.ChannelFiles[VolumeType::Mask1].filePath, folderOf(dir) + "/head-mask.raw");
    EXPECT_EQ(b.ChannelFiles[VolumeType::Mask1].dataFormat, DataFormat::UChar);
    EXPECT_EQ(b.ChannelFiles[VolumeType::Intensity].filePath, "/old/volume.raw");
    EXPECT_TRUE(b.ChannelFiles[VolumeType::Mask2].present);
    EXPECT_EQ(formatUInt3(b.Resolution), "4,6,3");
    EXPECT_NE(reloadState(b), before);

    // Compared unpermuted, the same mask does not fit.
    MedicalVolumeDataPreset other;
    setShownVolume(other);
    // With the identity order, the described 4,6,3 is compared with the loaded 6,4,3 and does not
    // fit.
    other.Permute = uint3{0, 1, 2};
    other.ReloadPath = info;
    const std::string otherBefore = reloadState(other);
    const Outcome refused = run([&] { return other.PrepareReload(full); });
    EXPECT_FALSE(refused.ok);
    EXPECT_FALSE(full);
    EXPECT_EQ(refused.errors,
              Messages{"Only mask1 is provided, but resolution is not the same as before, so load error."});
    // The refusal leaves every slot and the overall geometry as they were.
    EXPECT_EQ(reloadState(other), otherBefore);
}

namespace {

// Writes CT slices of 2 x 3 pixels, 1 mm apart, one per name, into `folder`.
void writeSlices(const std::filesystem::path& folder, const std::vector<std::string>& names) {
    std::filesystem::create_directories(folder);
    for (size_t k = 0; k < names.size(); ++k) {
        MorvaneTest::DicomSliceSpec spec;
        // Each slice is filled with the value 10 * k and placed at z = k, so the slices are 1
        // apart along z.
        spec.pixelBytes = MorvaneTest::UniformShorts(spec, static_cast<int16_t>(10 * k));
        spec.position = "0\\0\\" + std::to_string(k);
        // Row and column directions along X and Y, so the slice normal is Z and position z orders
        // the series.
        spec.orientation = "1\\0\\0\\0\\1\\0";
        ASSERT_TRUE(MorvaneTest::WriteDicomSlice((folder / names[k]).string(), spec)) << names[k];
    }
}

}  // namespace

// The series reader decides what a dropped folder holds: two slices, as two
// files (the suffix in any letter case) or as the two frames of one file, make
// a series to reload.
TEST(MedicalVolumeDataReload, DicomFolderWithASeriesOfTwoSlicesReloadsEverything) {
    MorvaneTest::TempDir dir;
    // The second name is upper case to show that the suffix match ignores letter case.
    writeSlices(dir.path() / "files", {"a.dcm", "B.DCM"});
    std::vector<std::string> files{(dir.path() / "files" / "a.dcm").string(), (dir.path() / "files" / "B.DCM").string()};
    std::filesystem::create_directories(dir.path() / "frames");
    // The same two slices are joined into one multi-frame file in a folder of its own.
    ASSERT_TRUE(MorvaneTest::WriteMultiFrame(files, (dir.path() / "frames" / "series.dcm").string()));
    for (const char* name : {"files", "frames"}) {
        SCOPED_TRACE(name);
        const std::string folder = (dir.path() / name).string();
        MedicalVolumeDataPreset b;
        setShownVolume(b);
        b.ReloadPath = folder;
        bool full = false;
        const Outcome o = run([&] { return b.PrepareReload(full); });
        ASSERT_TRUE(o.ok) << o.log;
        EXPECT_EQ(o.errors, Messages{});
        EXPECT_TRUE(full);
        const VolumeChannelFile& intensity = b.ChannelFiles[VolumeType::Intensity];
        EXPECT_TRUE(intensity.present);
        EXPECT_EQ(intensity.fileType, VolumeFileType::dcms);
        // fileDir is the dropped folder exactly as given, not a canonical path.
        EXPECT_EQ(intensity.fileDir, folder);
        EXPECT_EQ(intensity.filePath, "");
        EXPECT_EQ(intensity.interpolation, InterpolationType::TriLinear);
        EXPECT_FALSE(b.ChannelFiles[VolumeType::Mask2].present) << "a DICOM volume has no mask";
        // Resolution and spacing are cleared to zero, unlike a description reload, which sets them
        // from the file.
        EXPECT_EQ(formatUInt3(b.Resolution), "0,0,0");
        EXPECT_EQ(formatFloat3(b.VoxelSpacing), "0.000000,0.000000,0.000000");
    }
}

TEST(MedicalVolumeDataReload, RealDicomSeriesFolderIsAccepted) {
    MORVANE_REQUIRE_SHARED_DATA();
    MedicalVolumeDataPreset b;
    b.ReloadPath = MorvaneTest::SharedData("mr_ge_brain_pd");
    bool full = false;
    EXPECT_TRUE(run([&] { return b.PrepareReload(full); }).ok);
    EXPECT_TRUE(full);
    // The slot's folder is the reload path itself.
    EXPECT_EQ(b.ChannelFiles[VolumeType::Intensity].fileDir, b.ReloadPath);
}

TEST(MedicalVolumeDataReload, RefusedDropsKeepThePreviousVolume) {
    MorvaneTest::TempDir dir;
    // A description suffix in upper case is refused with the generic failure, while dcm suffixes
    // match in any case.
    const std::string upper = writeInfo(dir, "vol.INFO");
    MorvaneTest::WriteFile(dir.file("notes.txt"), "resolution 4 6 3");
    // broken.info has no resolution line. It is read as a description but fails to load, with its
    // own message.
    MorvaneTest::WriteFile(dir.file("broken.info"), "spacing 1 1 1\r\ndata head.raw\r\ndataformat short\r\n");
    std::filesystem::create_directory(dir.file("one"));
    // The empty .dcm is rejected as not DICOM. The names that merely contain "dcm" are not
    // counted, so 0 slices are found.
    MorvaneTest::WriteFile(dir.file("one/only.dcm"), "");
    MorvaneTest::WriteFile(dir.file("one/other.txt"), "");
    MorvaneTest::WriteFile(dir.file("one/other.dcm.txt"), "");
    // A single valid slice is read silently, then refused as too few.
    writeSlices(dir.file("slice"), {"only.dcm"});
    std::filesystem::create_directory(dir.file("empty"));
    // A folder named like a description is treated as a folder and holds no dcm files.
    std::filesystem::create_directory(dir.file("dir.info"));

    const std::string failed = "Failed to load volume data, still rendering with previous data";
    // Inserts the count text into the refusal message; the tests pass "1 slice" in the singular.
    const auto notEnough = [](const char* found) {
        return "There are not enough dcm slices available (" + std::string(found) +
               " found, at least 2 needed), still rendering with previous data";
    };
    struct Case {
        std::string path;
        std::string lastError;
        Messages errors;  // where given, all the error lines: the series reader's reason first
    };
    const Case cases[] = {
        {upper, failed, {}},
        {dir.file("notes.txt"), failed, {}},
        {dir.file("missing.info"), failed, {}},
        {dir.file("broken.info"), "Info file load error! Still rendering with previous data.", {}},
        {dir.file("one"), "", {"No DICOM image to load: the file is not a DICOM file.", notEnough("0 slices")}},
        // A series the reader finds is read silently: only the count is reported.
        {dir.file("slice"), "", {notEnough("1 slice")}},
        {dir.file("empty"), "", {"No dcm files found", notEnough("0 slices")}},
        {dir.file("dir.info"), "", {"No dcm files found", notEnough("0 slices")}},
    };
    for (const Case& c : cases) {
        MedicalVolumeDataPreset b;
        setShownVolume(b);
        b.ReloadPath = c.path;
        const std::string before = reloadState(b);
        // full starts true to show that every refusal sets it false.
        bool full = true;
        const Outcome o = run([&] { return b.PrepareReload(full); });
        EXPECT_FALSE(o.ok) << c.path;
        EXPECT_FALSE(full) << c.path;
        if (c.errors.empty()) {
            ASSERT_FALSE(o.errors.empty()) << c.path;
            EXPECT_EQ(o.errors.back(), c.lastError) << c.path;
        } else {
            EXPECT_EQ(o.errors, c.errors) << c.path;
        }
        EXPECT_EQ(reloadState(b), before) << c.path;
    }
}
