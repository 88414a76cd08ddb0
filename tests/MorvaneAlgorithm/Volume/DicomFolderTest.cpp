// Folders as scanners and archives leave them: the tilted GE head series beside
// localizers, a second series of the scan, a dose report, a text file or a
// damaged copy, written with an empty Slice Thickness, as one multi-frame file,
// or named ".DCM". The copies are the real files with changed tags.
#include <gtest/gtest.h>

#include <gdcmAttribute.h>
#include <gdcmItem.h>
#include <gdcmReader.h>
#include <gdcmSequenceOfFragments.h>
#include <gdcmSequenceOfItems.h>
#include <gdcmUIDGenerator.h>
#include <gdcmWriter.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Utility/FileSystem.h"
#include "MorvaneAlgorithm/Volume/DicomSeries.h"
#include "MorvaneAlgorithm/Volume/DicomSeriesCount.h"
#include "MorvaneAlgorithm/Volume/LoadVolume.h"
#include "MorvaneAlgorithm/Volume/PatientOrientation.h"
#include "MorvaneAlgorithm/Volume/VolumeArrayOps.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "tests/MorvaneAlgorithm/Volume/DicomFixture.h"

using namespace MorvaneAlgorithm;
namespace fs = std::filesystem;

namespace {

// The GE series' files in name order (01.dcm ... 28.dcm, the slice order).
std::vector<fs::path> geFiles() {
    std::vector<std::string> names;
    ListFilesWithSuffix(MorvaneTest::SharedData("ct_ge_head_tilt"), names, ".dcm", 0);
    return std::vector<fs::path>(names.begin(), names.end());
}

// Writes `source` to `target` with the changes `edit` makes to its file (data
// set and header); every copy is an image of its own (a new SOP Instance UID).
void copyEditedFile(const fs::path& source, const fs::path& target, const std::function<void(gdcm::File&)>& edit) {
    gdcm::Reader reader;
    reader.SetFileName(source.c_str());
    ASSERT_TRUE(reader.Read()) << source;
    gdcm::UIDGenerator uid;
    MorvaneTest::PutString(reader.GetFile().GetDataSet(), 0x0008, 0x0018, gdcm::VR::UI, uid.Generate());
    edit(reader.GetFile());
    gdcm::Writer writer;
    writer.SetFile(reader.GetFile());
    writer.SetFileName(target.c_str());
    ASSERT_TRUE(writer.Write()) << target;
}

// The same with changes to the data set alone.
void copyEdited(const fs::path& source, const fs::path& target, const std::function<void(gdcm::DataSet&)>& edit) {
    copyEditedFile(source, target, [&](gdcm::File& file) { edit(file.GetDataSet()); });
}

// A folder holding the GE series (linked) and whatever a test adds.
struct Folder {
    MorvaneTest::TempDir dir;
    Folder() {
        for (const fs::path& file : geFiles()) fs::create_symlink(file, dir.path() / file.filename());
    }
    fs::path path(const std::string& name) const { return dir.path() / name; }
};

struct Load {
    LoadVolume volume;
    bool ok = false;
    MorvaneTest::CapturedLog log;
    PatientAxes axes{};
    bool hasAxes = false;
};

// Loads the folder as the scene does (listing, then the series reader) and reads
// its axes as the quick start does (the query runs first, as in the quick start).
std::unique_ptr<Load> load(const std::string& folder) {
    auto out = std::make_unique<Load>();
    uint3 resolution{};
    float3 spacing{};
    std::unique_ptr<float[]> data;
    out->log = MorvaneTest::CaptureLog([&] {
        out->hasAxes = readDicomSeriesAxes(folder, out->axes);
        out->ok = listDicomFilesFloat(out->volume, folder, resolution, spacing, data);
    });
    out->volume.m_OriginalData = std::move(data);
    return out;
}

// The same volume, voxel for voxel, spacing, geometry and upright placement.
void expectSameSeries(const Load& got, const Load& expected) {
    ASSERT_TRUE(got.ok) << got.log.text;
    ASSERT_TRUE(expected.ok) << expected.log.text;
    const LoadVolume& a = got.volume;
    const LoadVolume& b = expected.volume;
    ASSERT_EQ(a.m_Resolution.x, b.m_Resolution.x);
    ASSERT_EQ(a.m_Resolution.y, b.m_Resolution.y);
    ASSERT_EQ(a.m_Resolution.z, b.m_Resolution.z);
    EXPECT_EQ(a.m_Spacing.x, b.m_Spacing.x);
    EXPECT_EQ(a.m_Spacing.y, b.m_Spacing.y);
    EXPECT_EQ(a.m_Spacing.z, b.m_Spacing.z);
    EXPECT_TRUE(std::equal(a.m_OriginalData.get(), a.m_OriginalData.get() + voxelCount(a.m_Resolution),
                           b.m_OriginalData.get()));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(a.m_PatientOrigin[i], b.m_PatientOrigin[i]);
        EXPECT_EQ(a.m_PatientAxes.z[i], b.m_PatientAxes.z[i]);
    }
    // The quick start's axes are those of the slices the reader kept.
    ASSERT_TRUE(got.hasAxes);
    ASSERT_TRUE(expected.hasAxes);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(got.axes.x[i], a.m_PatientAxes.x[i]);
        EXPECT_EQ(got.axes.y[i], a.m_PatientAxes.y[i]);
        EXPECT_EQ(got.axes.z[i], a.m_PatientAxes.z[i]);
    }
    const VolumePose placed = uprightPlacement(got.axes);
    const VolumePose alone = uprightPlacement(expected.axes);
    EXPECT_EQ(placed.permute.x, alone.permute.x);
    EXPECT_EQ(placed.permute.y, alone.permute.y);
    EXPECT_EQ(placed.flip.x, alone.flip.x);
    EXPECT_EQ(placed.flip.y, alone.flip.y);
    EXPECT_EQ(placed.flip.z, alone.flip.z);
    EXPECT_EQ(placed.rotateXY.x, alone.rotateXY.x);
    EXPECT_EQ(placed.rotateXY.y, alone.rotateXY.y);
}

}  // namespace

// A sagittal and a coronal localizer (another series, another pixel spacing, the
// same number of rows and columns), named to sort first and last: the folder
// loads as the series alone, and each localizer gets a line.
TEST(DicomFolder, LocalizersBesideTheSeriesAreLeftOut) {
    MORVANE_REQUIRE_SHARED_DATA();
    const std::vector<fs::path> files = geFiles();
    ASSERT_EQ(files.size(), 28u);
    Folder folder;
    const auto localizer = [&](const char* name, const char* orientation) {
        copyEdited(files[13], folder.path(name), [&](gdcm::DataSet& ds) {
            MorvaneTest::PutString(ds, 0x0008, 0x0008, gdcm::VR::CS, "ORIGINAL\\PRIMARY\\LOCALIZER");
            MorvaneTest::PutString(ds, 0x0020, 0x000e, gdcm::VR::UI, "1.2.826.0.1.3680043.9.4245.1");
            MorvaneTest::PutString(ds, 0x0020, 0x0037, gdcm::VR::DS, orientation);
            MorvaneTest::PutString(ds, 0x0020, 0x0032, gdcm::VR::DS, "-250\\-250\\150");
            MorvaneTest::PutString(ds, 0x0028, 0x0030, gdcm::VR::DS, "0.9765625\\0.9765625");
        });
        return folder.path(name).string();
    };
    const std::string first = localizer("00_scout.dcm", "0\\1\\0\\0\\0\\-1");
    const std::string last = localizer("zz_scout.dcm", "1\\0\\0\\0\\0\\-1");

    const auto alone = load(MorvaneTest::SharedData("ct_ge_head_tilt"));
    const auto mixed = load(folder.dir.path().string());
    expectSameSeries(*mixed, *alone);
    EXPECT_EQ(mixed->volume.m_Resolution.z, 55u);  // the 28 slices resampled
    for (const std::string& scout : {first, last}) {
        EXPECT_EQ(MorvaneTest::CountOf(mixed->log.text, "Localizer image left out of the series: File [" + scout + "]."),
                  1u)
            << mixed->log.text;
    }
    // Nothing else is said of them (no spacing or orientation complaints).
    EXPECT_EQ(MorvaneTest::CountOf(mixed->log.text, "scout.dcm"), 2u) << mixed->log.text;
}

// A second, smaller series of the same scan (ten images of another Series
// Instance UID) beside it: the series most images belong to is read.
TEST(DicomFolder, ASecondSmallerSeriesIsLeftOut) {
    MORVANE_REQUIRE_SHARED_DATA();
    const std::vector<fs::path> files = geFiles();
    ASSERT_EQ(files.size(), 28u);
    Folder folder;
    for (size_t k = 4; k < 14; ++k) {
        copyEdited(files[k], folder.path("r" + files[k].filename().string()), [](gdcm::DataSet& ds) {
            MorvaneTest::PutString(ds, 0x0020, 0x000e, gdcm::VR::UI, "1.2.826.0.1.3680043.9.4245.2");
        });
    }
    const auto alone = load(MorvaneTest::SharedData("ct_ge_head_tilt"));
    const auto mixed = load(folder.dir.path().string());
    expectSameSeries(*mixed, *alone);
    EXPECT_EQ(MorvaneTest::CountOf(mixed->log.text, "Image of another series (1.2.826.0.1.3680043.9.4245.2) left out"),
              10u)
        << mixed->log.text;
}

// Slice Thickness is an element an export may leave empty. The series with 0.7 mm
// pixels and no thickness loads with 0.7 mm pixels and the same voxels as with
// its thickness: the slice spacing comes from the positions, and the tilt's shift
// is put in pixels of 0.7 mm (48.21 mm, 69 rows: the grid grows to 581 rows).
TEST(DicomFolder, AnEmptySliceThicknessLeavesThePixelSpacing) {
    MORVANE_REQUIRE_SHARED_DATA();
    MorvaneTest::TempDir withThickness, withoutThickness;
    for (const fs::path& file : geFiles()) {
        copyEdited(file, withThickness.path() / file.filename(), [](gdcm::DataSet& ds) {
            MorvaneTest::PutString(ds, 0x0028, 0x0030, gdcm::VR::DS, "0.7\\0.7");
        });
        copyEdited(file, withoutThickness.path() / file.filename(), [](gdcm::DataSet& ds) {
            MorvaneTest::PutString(ds, 0x0028, 0x0030, gdcm::VR::DS, "0.7\\0.7");
            MorvaneTest::PutString(ds, 0x0018, 0x0050, gdcm::VR::DS, "");
        });
    }
    const auto expected = load(withThickness.path().string());
    const auto got = load(withoutThickness.path().string());
    expectSameSeries(*got, *expected);
    EXPECT_FLOAT_EQ(got->volume.m_Spacing.x, 0.7f);
    EXPECT_FLOAT_EQ(got->volume.m_Spacing.y, 0.7f);
    EXPECT_NEAR(got->volume.m_Spacing.z, (13 * 4.002 + 1.081 + 13 * 6.999) / 54.0, 2e-3);
    EXPECT_EQ(got->volume.m_Resolution.y, 512u + 69u);
    EXPECT_EQ(got->log.text.find("The spacing of the image cannot be 0."), std::string::npos) << got->log.text;
}

namespace {

// The bytes of a GE file cut in its header: a DICOM file that cannot be read.
std::string cutInItsHeader(const fs::path& source) { return MorvaneTest::ReadFile(source.string()).substr(0, 1000); }

// A dose report beside the images: a DICOM object of another series and class
// that holds no pixel data, with whatever else `extra` writes into it.
void writeReport(const fs::path& source, const fs::path& target,
                 const std::function<void(gdcm::DataSet&)>& extra = nullptr) {
    copyEdited(source, target, [&](gdcm::DataSet& ds) {
        MorvaneTest::PutString(ds, 0x0008, 0x0016, gdcm::VR::UI, "1.2.840.10008.5.1.4.1.1.88.67");
        MorvaneTest::PutString(ds, 0x0008, 0x0060, gdcm::VR::CS, "SR");
        MorvaneTest::PutString(ds, 0x0020, 0x000e, gdcm::VR::UI, "1.2.826.0.1.3680043.9.4245.3");
        for (const gdcm::Tag& tag : {gdcm::Tag(0x7fe0, 0x0010), gdcm::Tag(0x0028, 0x0010), gdcm::Tag(0x0028, 0x0011),
                                    gdcm::Tag(0x0028, 0x0100), gdcm::Tag(0x0028, 0x0101), gdcm::Tag(0x0028, 0x0102),
                                    gdcm::Tag(0x0028, 0x0103), gdcm::Tag(0x0028, 0x0002), gdcm::Tag(0x0028, 0x0004)}) {
            ds.Remove(tag);
        }
        if (extra) extra(ds);
    });
}

// A copy of an image reduced to one 8-bit pixel a frame, stored as RLE
// fragments (one), that claims `frames` frames: few enough for the limit on
// its pixels, far more than its bytes can hold.
void writeFrameBomb(const fs::path& source, const fs::path& target, const std::string& frames) {
    copyEditedFile(source, target, [&](gdcm::File& file) {
        gdcm::DataSet& ds = file.GetDataSet();
        MorvaneTest::PutUS<0x0028, 0x0010>(ds, 1);
        MorvaneTest::PutUS<0x0028, 0x0011>(ds, 1);
        MorvaneTest::PutUS<0x0028, 0x0100>(ds, 8);
        MorvaneTest::PutUS<0x0028, 0x0101>(ds, 8);
        MorvaneTest::PutUS<0x0028, 0x0102>(ds, 7);
        MorvaneTest::PutUS<0x0028, 0x0103>(ds, 0);
        MorvaneTest::PutString(ds, 0x0028, 0x0008, gdcm::VR::IS, frames);
        // One RLE frame: a header of one segment at byte 64, and the segment (a
        // literal run of one byte).
        std::string frame(66, '\0');
        frame[0] = 1;
        frame[4] = 64;
        frame[65] = 7;
        gdcm::Fragment fragment;
        fragment.SetByteValue(frame.data(), static_cast<uint32_t>(frame.size()));
        gdcm::SmartPointer<gdcm::SequenceOfFragments> fragments = new gdcm::SequenceOfFragments;
        fragments->AddFragment(fragment);
        gdcm::DataElement pixelData(gdcm::Tag(0x7fe0, 0x0010));
        pixelData.SetVR(gdcm::VR::OB);
        pixelData.SetValue(*fragments);
        ds.Replace(pixelData);
        file.GetHeader().SetDataSetTransferSyntax(gdcm::TransferSyntax::RLELossless);
    });
}

// Stands for the DICOM library failing on a file: as its assertions do where it
// is built without them, it throws their text as a string, on the header of a
// file named "header_throws" and on the decode of one named "decode_throws".
void throwOnMarkedFiles(const std::string& path, DicomFileRead read) {
    const char* marked = read == DicomFileRead::Header ? "header_throws" : "decode_throws";
    if (path.find(marked) != std::string::npos) {
        throw std::string("Assert: In gdcmPixelFormat.cxx, line 1, function GetScalarType\n\n");
    }
}

struct ScopedReadProbe {
    explicit ScopedReadProbe(DicomReadProbe probe) { setDicomReadProbe(probe); }
    ~ScopedReadProbe() { setDicomReadProbe(nullptr); }
};

}  // namespace

// Files that are no image of the series, sorting first and last: each is left
// out with a line naming it, and the folder loads bit for bit as the series
// alone, with the same axes for the quick start. Reports may carry pixel-module
// elements that no image could (the library's pixel format asserts on them, and
// the process ended) or a frame count that allocated the per-frame records of
// two billion frames; an image may claim more frames than its bytes hold; and
// the library may throw on a file's header or on its decode.
TEST(DicomFolder, StrayFilesAreLeftOutWhereverTheySort) {
    MORVANE_REQUIRE_SHARED_DATA();
    const std::vector<fs::path> files = geFiles();
    ASSERT_EQ(files.size(), 28u);
    Folder folder;
    struct Stray {
        std::string name;
        std::string line;  // the line that names it
        bool error;        // an error line (a damaged file), else a warning
    };
    std::vector<Stray> strays;
    for (const char* prefix : {"00_", "zz_"}) {
        const std::string report = folder.path(std::string(prefix) + "report.dcm").string();
        writeReport(files[0], report);
        strays.push_back({report, "DICOM file without an image (no Pixel Data, such as a report) left out: File [" +
                                      report + "].", false});
        const std::string readme = folder.path(std::string(prefix) + "readme.dcm").string();
        MorvaneTest::WriteFile(readme, "Head CT, 28 images. Exported for the referring physician.\n");
        strays.push_back({readme, "Not a DICOM file, left out: File [" + readme + "].", false});
        const std::string cut = folder.path(std::string(prefix) + "cut.dcm").string();
        MorvaneTest::WriteFile(cut, cutInItsHeader(files[1]));
        strays.push_back({cut, "Cannot read dicom File [" + cut + "]. The file is refused: ", true});
        const struct {
            const char* name;
            std::function<void(gdcm::DataSet&)> edit;
        } reports[] = {
            {"report_bits_stored_over_allocated.dcm",
             [](gdcm::DataSet& ds) {
                 MorvaneTest::PutUS<0x0028, 0x0100>(ds, 8);
                 MorvaneTest::PutUS<0x0028, 0x0101>(ds, 16);
             }},
            {"report_bits_stored_alone.dcm", [](gdcm::DataSet& ds) { MorvaneTest::PutUS<0x0028, 0x0101>(ds, 12); }},
            {"report_two_billion_frames.dcm",
             [](gdcm::DataSet& ds) { MorvaneTest::PutString(ds, 0x0028, 0x0008, gdcm::VR::IS, "2000000000"); }},
        };
        for (const auto& r : reports) {
            const std::string path = folder.path(std::string(prefix) + r.name).string();
            writeReport(files[0], path, r.edit);
            strays.push_back({path, "DICOM file without an image (no Pixel Data, such as a report) left out: File [" +
                                        path + "].", false});
        }
        // Frames of one pixel: more than any file may hold, and more than this
        // file's bytes can.
        const std::string bomb = folder.path(std::string(prefix) + "frame_bomb.dcm").string();
        writeFrameBomb(files[0], bomb, "999999999");
        strays.push_back({bomb, "Cannot read dicom File [" + bomb +
                                    "]. The file is refused: its image declares 999999999 frames of 1 x 1 pixels, "
                                    "more than the reader accepts",
                          true});
        const std::string tooMany = folder.path(std::string(prefix) + "frames_past_its_bytes.dcm").string();
        writeFrameBomb(files[0], tooMany, "65536");
        strays.push_back({tooMany, "Cannot read dicom File [" + tooMany +
                                       "]. The file is refused: its image declares 65536 frames, more than its ",
                          true});
        const std::string headerThrows = folder.path(std::string(prefix) + "header_throws.dcm").string();
        copyEdited(files[2], headerThrows, [](gdcm::DataSet&) {});
        strays.push_back({headerThrows, "Cannot read dicom File [" + headerThrows +
                                            "]. The file is refused: reading its header failed: Assert: In "
                                            "gdcmPixelFormat.cxx, line 1, function GetScalarType.",
                          true});
        // A copy of a slice that passes the header pass and fails its decode:
        // the load leaves it out, and the query (which decodes nothing) keeps
        // it beside its twin, which moves no axis.
        const std::string decodeThrows = folder.path(std::string(prefix) + "decode_throws.dcm").string();
        copyEdited(files[3], decodeThrows, [](gdcm::DataSet&) {});
        strays.push_back({decodeThrows, "Unable to decode image data from File [" + decodeThrows + "].", true});
    }
    const ScopedReadProbe probe(throwOnMarkedFiles);
    const auto alone = load(MorvaneTest::SharedData("ct_ge_head_tilt"));
    const auto mixed = load(folder.dir.path().string());
    expectSameSeries(*mixed, *alone);
    for (const Stray& stray : strays) {
        SCOPED_TRACE(stray.name);
        const std::vector<std::string>& lines = stray.error ? mixed->log.errors : mixed->log.warnings;
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& l) { return l.rfind(stray.line, 0) == 0; }),
                  1)
            << mixed->log.text;
    }
    // The damaged copies, the frame bombs and the files the library threw on
    // are the only errors.
    EXPECT_EQ(mixed->log.errors.size(), 10u) << mixed->log.text;
}

// A folder of nothing but such files fails with one line that says why, and
// the quick start finds no axes in it.
TEST(DicomFolder, AFolderWithoutAnImageSaysWhy) {
    MORVANE_REQUIRE_SHARED_DATA();
    const std::vector<fs::path> files = geFiles();
    ASSERT_FALSE(files.empty());
    MorvaneTest::TempDir texts, mixed;
    for (const char* name : {"a.dcm", "b.dcm", "c.dcm"}) MorvaneTest::WriteFile(texts.file(name), "notes\n");
    writeReport(files[0], mixed.path() / "a.dcm");
    MorvaneTest::WriteFile(mixed.file("b.dcm"), "notes\n");
    MorvaneTest::WriteFile(mixed.file("c.dcm"), cutInItsHeader(files[0]));
    const struct {
        const MorvaneTest::TempDir& folder;
        std::string why;
    } cases[] = {
        {texts, "No DICOM image to load: none of the 3 files is a DICOM file."},
        {mixed, "No DICOM image to load: of the 3 files, 1 is not a DICOM file, 1 cannot be read and 1 holds no image."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto got = load(c.folder.path().string());
        EXPECT_FALSE(got->ok);
        EXPECT_FALSE(got->hasAxes);
        ASSERT_FALSE(got->log.errors.empty());
        EXPECT_EQ(got->log.errors.back(), c.why) << got->log.text;
    }
}

namespace {

std::mutex g_HeaderReadsMutex;
std::map<std::string, int> g_HeaderReads;  // by path

void countHeaderReads(const std::string& path, DicomFileRead read) {
    if (read != DicomFileRead::Header) return;
    const std::lock_guard<std::mutex> lock(g_HeaderReadsMutex);
    ++g_HeaderReads[path];
}

}  // namespace

// The check of a folder that the quick start and a dropped folder run reads each
// header once also when it refuses the folder: the reader's lines, held during
// that pass, then come out as a read that writes them at once writes them.
TEST(DicomFolder, ARefusedFolderIsReadOnce) {
    MORVANE_REQUIRE_SHARED_DATA();
    const std::vector<fs::path> files = geFiles();
    ASSERT_GE(files.size(), 2u);
    MorvaneTest::TempDir folder;
    writeReport(files[0], folder.path() / "a.dcm");
    writeReport(files[1], folder.path() / "b.dcm");
    MorvaneTest::WriteFile(folder.file("c.dcm"), "notes\n");
    MorvaneTest::WriteFile(folder.file("d.dcm"), cutInItsHeader(files[0]));
    std::vector<std::string> listed;
    listDicomFiles(folder.path().string(), listed);
    ASSERT_EQ(listed.size(), 4u);
    SeriesRead aloud;
    const std::string lines = MorvaneTest::CaptureLog([&] { readSeries(listed, aloud, SeriesLog{}); }).text;

    g_HeaderReads.clear();
    const ScopedReadProbe probe(countHeaderReads);
    DicomFolderSeries series;
    bool found = true;
    const MorvaneTest::CapturedLog log =
        MorvaneTest::CaptureLog([&] { found = findDicomSeries(folder.path().string(), series); });
    EXPECT_FALSE(found);
    EXPECT_EQ(series.slices, 0u);
    // The two reports are the files whose headers are parsed.
    EXPECT_EQ(g_HeaderReads, (std::map<std::string, int>{{folder.file("a.dcm"), 1}, {folder.file("b.dcm"), 1}}));
    EXPECT_EQ(log.text, lines);
    EXPECT_EQ(log.errors.back(), "No DICOM image to load: of the 4 files, 1 is not a DICOM file, 1 cannot be read and "
                                 "2 hold no image.");
}

// A series stored as one file of 28 frames (as enhanced and multi-frame exports
// store it), frames in reverse order: every frame is a slice, placed by its own
// position, and the file loads as the 28 files do, not as its first frame.
TEST(DicomFolder, AMultiFrameFileIsReadWhole) {
    MORVANE_REQUIRE_SHARED_DATA();
    const std::vector<fs::path> files = geFiles();
    ASSERT_EQ(files.size(), 28u);
    MorvaneTest::TempDir folder;
    ASSERT_TRUE(MorvaneTest::WriteMultiFrame(std::vector<std::string>(files.begin(), files.end()),
                                             (folder.path() / "series.dcm").string()));
    const auto alone = load(MorvaneTest::SharedData("ct_ge_head_tilt"));
    const auto whole = load(folder.path().string());
    expectSameSeries(*whole, *alone);
    EXPECT_EQ(whole->volume.m_Resolution.z, alone->volume.m_Resolution.z);
}

// CD exports often name their files in capitals: ".DCM" (or ".Dcm") is a ".dcm"
// file, and the series loads as it does under its own names.
TEST(DicomFolder, TheSuffixIsTakenInAnyCase) {
    MORVANE_REQUIRE_SHARED_DATA();
    std::vector<std::string> names;
    ListFilesWithSuffix(MorvaneTest::SharedData("mr_ge_brain_pd"), names, ".dcm", 0);
    ASSERT_EQ(names.size(), 20u);
    MorvaneTest::TempDir folder;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string stem = fs::path(names[i]).stem().string();
        fs::create_symlink(names[i], folder.path() / (stem + (i % 2 == 0 ? ".DCM" : ".Dcm")));
    }
    const auto alone = load(MorvaneTest::SharedData("mr_ge_brain_pd"));
    const auto capitals = load(folder.path().string());
    expectSameSeries(*capitals, *alone);
    EXPECT_EQ(capitals->volume.m_Resolution.z, 20u);
}

// The quick start's query keeps exactly the slices the load keeps: on the three
// real series, their axes are the load's.
TEST(DicomFolder, TheQueryAndTheLoadAgreeOnTheRealSeries) {
    MORVANE_REQUIRE_SHARED_DATA();
    for (const char* series : {"ct_vhp_male_head_jpegll", "ct_ge_head_tilt", "mr_ge_brain_pd"}) {
        SCOPED_TRACE(series);
        const auto got = load(MorvaneTest::SharedData(series));
        ASSERT_TRUE(got->ok) << got->log.text;
        ASSERT_TRUE(got->hasAxes);
        ASSERT_TRUE(got->volume.m_HasPatientGeometry);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(got->axes.x[i], got->volume.m_PatientAxes.x[i]);
            EXPECT_EQ(got->axes.y[i], got->volume.m_PatientAxes.y[i]);
            EXPECT_EQ(got->axes.z[i], got->volume.m_PatientAxes.z[i]);
        }
    }
}
