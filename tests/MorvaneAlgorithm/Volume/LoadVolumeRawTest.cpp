// Raw volumes of the volume tool: storage types and conversions, the ".info"
// reader with its data and mask files, and the raw writers with their header.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Volume/LoadVolume.h"
#include "MorvaneAlgorithm/Volume/VolumeStorageType.h"
#include "support/TestSupport.h"
#include "support/LogCapture.h"
#include "tests/MorvaneAlgorithm/Volume/LoadVolumeTestSupport.h"

using namespace MorvaneAlgorithm;
using MorvaneTest::ArrayToVector;
using MorvaneTest::CapturedErrors;
namespace fs = std::filesystem;

namespace {

template <typename T>
std::string bytesOf(const std::vector<T>& values) {
    // The values' bytes are copied as they lie in memory, so the files written in these tests
    // follow the host byte order.
    std::string bytes(values.size() * sizeof(T), '\0');
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

template <typename T>
std::vector<T> valuesOf(const std::string& bytes) {
    std::vector<T> values(bytes.size() / sizeof(T));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
    return values;
}

// Reads back the loaded data, which are stored as floats whatever the file's element type.
std::vector<float> originalOf(const LoadVolume& v) {
    return ArrayToVector(v.m_OriginalData.get(), size_t{v.m_Resolution.x} * v.m_Resolution.y * v.m_Resolution.z);
}

// Converts `source` to T with the matching ConvertVolumeData member.
template <typename T>
std::vector<T> fromFloats(const std::vector<float>& source) {
    // A failed conversion is recorded by EXPECT_TRUE, but the helper still returns its zero-filled
    // output, so the test goes on.
    std::vector<T> out(source.size());
    // The element count becomes an n × 1 × 1 resolution; it has to fit in uint32_t.
    EXPECT_TRUE(ConvertVolumeData(source.data(), out.data(), uint3{static_cast<uint32_t>(source.size()), 1, 1}));
    return out;
}

template <typename T>
std::vector<float> toFloats(const std::vector<T>& source) {
    std::vector<float> out(source.size());
    EXPECT_TRUE(ConvertVolumeData(source.data(), out.data(), uint3{static_cast<uint32_t>(source.size()), 1, 1}));
    return out;
}

}  // namespace

TEST(LoadVolumeStorageType, NamesAndSizesOfTheCodes) {
    LoadVolume v;
    struct Case {
        int32_t code;
        const char* name;
        unsigned size;
    };
    // Codes 0 to 7 name fixed types; -1 and 9 are out of range, and code 8 on a fresh object also
    // gives "ErrorFormat" with size 0.
    const Case cases[] = {{0, "char", 1},  {1, "uchar", 1}, {2, "short", 2},        {3, "ushort", 2},
                          {4, "int", 4},   {5, "uint", 4},  {6, "float", 4},        {7, "double", 8},
                          {-1, "ErrorFormat", 0},           {9, "ErrorFormat", 0},  {8, "ErrorFormat", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(v.GetDataFormatName(c.code), c.name);
        EXPECT_EQ(v.ElementSize(c.code), c.size);
    }
    // Code 8 names the type of the loaded data.
    v.m_StorageType = StorageType::Double;
    EXPECT_EQ(v.GetDataFormatName(StorageType::AsLoaded), "double");
    EXPECT_EQ(v.ElementSize(StorageType::AsLoaded), 8u);
    // storageTypeFromName matches names case-insensitively ("UShort"), but it does not trim, so a
    // trailing blank gives -1.
    EXPECT_EQ(storageTypeFromName("UShort"), StorageType::UShort);
    EXPECT_EQ(storageTypeFromName("ushort "), -1);
}

TEST(LoadVolumeStorageType, ConversionsFromFloatTruncateAndKeepLowBits) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> in = {-1.5f, 2.9f, 300.0f, 70000.0f, nan, 3e9f, -3e9f, 5e9f};
    // Fractions are truncated toward zero (-1.5 gives -1, 2.9 gives 2); 300 keeps its low byte,
    // 300 - 256 = 44; 70000 gives 112 as a byte and 70000 - 65536 = 4464 as 16 bits; NaN gives 0.
    EXPECT_EQ(fromFloats<int8_t>(in), (std::vector<int8_t>{-1, 2, 44, 112, 0, -1, 0, -1}));
    EXPECT_EQ(fromFloats<uint8_t>(in), (std::vector<uint8_t>{255, 2, 44, 112, 0, 255, 0, 255}));
    // The ±3e9 and 5e9 cases in the narrow types match the low bits of the saturated int32 value:
    // INT32_MAX has all low bits set and gives -1 or 65535, while INT32_MIN has none and gives 0.
    EXPECT_EQ(fromFloats<int16_t>(in), (std::vector<int16_t>{-1, 2, 300, 4464, 0, -1, 0, -1}));
    EXPECT_EQ(fromFloats<uint16_t>(in), (std::vector<uint16_t>{65535, 2, 300, 4464, 0, 65535, 0, 65535}));
    EXPECT_EQ(fromFloats<int32_t>(in),
              (std::vector<int32_t>{-1, 2, 300, 70000, 0, INT32_MAX, INT32_MIN, INT32_MAX}));
    EXPECT_EQ(fromFloats<uint32_t>(in),
              (std::vector<uint32_t>{4294967295u, 2, 300, 70000, 0, 3000000000u, 1294967296u, 4294967295u}));
    const std::vector<double> doubles = fromFloats<double>(in);
    EXPECT_EQ(doubles[0], -1.5);
    // The double holds the exact value of the float 2.9f, not the decimal 2.9.
    EXPECT_EQ(doubles[1], static_cast<double>(2.9f));
}

TEST(LoadVolumeStorageType, ConversionsToFloat) {
    EXPECT_EQ(toFloats(std::vector<int8_t>{-128, 127}), (std::vector<float>{-128, 127}));
    EXPECT_EQ(toFloats(std::vector<uint16_t>{65535, 1}), (std::vector<float>{65535, 1}));
    // Integers above 2^24 lose precision in float: 16777217 rounds to 16777216 and 4294967295 to
    // 4294967296.
    EXPECT_EQ(toFloats(std::vector<int32_t>{16777217, -7}), (std::vector<float>{16777216.0f, -7}));
    EXPECT_EQ(toFloats(std::vector<uint32_t>{4294967295u, 3}), (std::vector<float>{4294967296.0f, 3}));
    EXPECT_EQ(toFloats(std::vector<double>{0.1, -2.5}), (std::vector<float>{0.1f, -2.5f}));

    float out[2] = {7, 7};
    const std::vector<std::string> errors = CapturedErrors([&] {
        // A null source or a null destination makes the conversion fail, and each logs "Nullptr
        // exists!".
        EXPECT_FALSE(ConvertVolumeData(static_cast<const int16_t*>(nullptr), out, uint3{2, 1, 1}));
        EXPECT_FALSE(ConvertVolumeData(out, static_cast<uint8_t*>(nullptr), uint3{2, 1, 1}));
    });
    EXPECT_EQ(errors, (std::vector<std::string>{"Nullptr exists!", "Nullptr exists!"}));
    const int16_t shorts[2] = {1, 2};
    // A zero dimension means zero voxels: the call succeeds and the output is not touched.
    EXPECT_TRUE(ConvertVolumeData(shorts, out, uint3{2, 1, 0}));
    EXPECT_EQ(out[0], 7.0f);
}

TEST(LoadVolumeRawRead, ReadsEveryElementType) {
    struct Case {
        const char* name;
        int32_t code;
        std::string bytes;
        std::vector<float> values;
    };
    const Case cases[] = {
        {"char", 0, bytesOf(std::vector<int8_t>{-128, -1, 0, 127}), {-128, -1, 0, 127}},
        {"uchar", 1, bytesOf(std::vector<uint8_t>{0, 200, 255, 7}), {0, 200, 255, 7}},
        {"short", 2, bytesOf(std::vector<int16_t>{-32768, -5, 0, 32767}), {-32768, -5, 0, 32767}},
        // Little-endian 01 00, FF FF, 00 80, 10 00.
        {"ushort", 3, std::string("\x01\x00\xff\xff\x00\x80\x10\x00", 8), {1, 65535, 32768, 16}},
        {"int", 4, bytesOf(std::vector<int32_t>{-40000, -3, 3, 16777217}), {-40000, -3, 3, 16777216}},
        {"uint", 5, bytesOf(std::vector<uint32_t>{0, 70000, 1, 4294967295u}), {0, 70000, 1, 4294967296.0f}},
        {"float", 6, bytesOf(std::vector<float>{-1.7f, 40000.5f, 2.9f, 0.0f}), {-1.7f, 40000.5f, 2.9f, 0.0f}},
        {"double", 7, bytesOf(std::vector<double>{0.1, -2.5, 1e10, 3.0}), {0.1f, -2.5f, 1e10f, 3.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MorvaneTest::TempDir dir;
        // The raw file may be longer than the volume needs; only the first 2 × 1 × 2 elements are
        // read.
        MorvaneTest::WriteFile(dir.file("v.raw"), c.bytes + "trailing bytes are ignored");
        MorvaneTest::WriteFile(dir.file("v.info"),
                               std::string("resolution 2 1 2\nspacing 1 2 3\ndataformat ") + c.name + "\ndata v.raw\n");
        LoadVolume v;
        ASSERT_TRUE(v.ReadRawData(dir.path().string(), "v.info"));
        EXPECT_EQ(v.m_StorageType, c.code);
        EXPECT_EQ(v.m_Resolution.x, 2u);
        EXPECT_EQ(v.m_Resolution.z, 2u);
        EXPECT_EQ(v.m_Spacing.z, 3.0f);
        EXPECT_EQ(originalOf(v), c.values);
        // No mask tag, so no mask is loaded.
        EXPECT_FALSE(v.m_HasMask);
    }
}

TEST(LoadVolumeRawRead, HeaderFormsReadTheSame) {
    MorvaneTest::TempDir dir;
    MorvaneTest::WriteFile(dir.file("v.raw"), bytesOf(std::vector<int16_t>{1, 2, 3, 4, 5, 6}));
    // A file whose name starts with a blank, used by the case with two blanks after "data".
    MorvaneTest::WriteFile(dir.file(" v.raw"), bytesOf(std::vector<int16_t>{-1, -2, -3, -4, -5, -6}));
    MorvaneTest::WriteFile(dir.file("my mask.raw"), bytesOf(std::vector<uint8_t>{0, 0, 1, 1, 2, 7}));
    struct Case {
        const char* name;
        const char* header;
        std::vector<float> data;
        std::vector<float> mask;  // empty: no mask
    };
    const Case cases[] = {
        {"plain", "resolution 3 2 1\nspacing 0.5 0.5 2\ndataformat short\ndata v.raw\n", {1, 2, 3, 4, 5, 6}, {}},
        {"capitals, other order, CR LF", "DATA v.raw\r\nDataFormat SHORT\r\nSpacing 0.5 0.5 2\r\nRESOLUTION 3 2 1\r\n",
         {1, 2, 3, 4, 5, 6}, {}},
        {"two blanks before the name", "resolution 3 2 1\nspacing 0.5 0.5 2\ndataformat short\ndata  v.raw\n",
         {-1, -2, -3, -4, -5, -6}, {}},
        {"with a mask", "resolution 3 2 1\nspacing 0.5 0.5 2\nmaskformat UChar\nmask my mask.raw\ndataformat short\ndata v.raw",
         {1, 2, 3, 4, 5, 6}, {0, 0, 1, 1, 2, 7}},
        {"mask without maskformat", "resolution 3 2 1\nspacing 0.5 0.5 2\nmask my mask.raw\ndataformat short\ndata v.raw\n",
         {1, 2, 3, 4, 5, 6}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MorvaneTest::WriteFile(dir.file("v.info"), c.header);
        LoadVolume v;
        ASSERT_TRUE(v.ReadRawData(dir.path().string(), "v.info"));
        EXPECT_EQ(v.m_StorageType, StorageType::Short);
        EXPECT_EQ(v.m_Resolution.x, 3u);
        EXPECT_EQ(v.m_Resolution.y, 2u);
        EXPECT_EQ(v.m_Spacing.z, 2.0f);
        EXPECT_EQ(originalOf(v), c.data);
        EXPECT_EQ(v.m_HasMask, !c.mask.empty());
        if (!c.mask.empty()) {
            EXPECT_EQ(v.m_MaskStorageType, StorageType::UChar);
            // Mask values are stored as floats, like the data.
            EXPECT_EQ(ArrayToVector(v.m_MaskData.get(), 6), c.mask);
        } else {
            EXPECT_EQ(v.m_MaskData, nullptr);
        }
    }
}

TEST(LoadVolumeRawRead, RefusedReadsKeepThePreviousVolume) {
    MorvaneTest::TempDir dir;
    const std::string folder = dir.path().string();
    MorvaneTest::WriteFile(dir.file("good.raw"), bytesOf(std::vector<uint8_t>{1, 2, 3, 4}));
    MorvaneTest::WriteFile(dir.file("good.info"),
                           "resolution 2 2 1\nspacing 1 1 1\ndataformat uchar\ndata good.raw\n"
                           "maskformat uchar\nmask good.raw\n");
    // Eight bytes is exactly a 2 × 2 × 2 uchar volume, so only the header differs between the
    // refused cases.
    MorvaneTest::WriteFile(dir.file("eight.raw"), std::string(8, '\x01'));
    struct Case {
        const char* name;
        std::string header;
        std::string error;  // the start of the first error message
    };
    const Case cases[] = {
        {"scene-only tag", "resolution 2 2 2\ndataformat uchar\nintensity eight.raw\n",
         "Unknown tag [intensity] in volume data file [" + folder + "/bad.info]."},
        {"unknown data type", "resolution 2 2 2\ndataformat int16\ndata eight.raw\n", "Error in volume data format."},
        {"unknown mask type", "resolution 2 2 2\ndataformat uchar\ndata eight.raw\nmaskformat bool\nmask eight.raw\n",
         "Error in volume maskFormat format."},
        {"unreadable resolution", "resolution 2 x 2\ndataformat uchar\ndata eight.raw\n",
         "Unable to read the values of tag [resolution] in volume data file [" + folder + "/bad.info]."},
        {"zero resolution", "resolution 2 0 2\ndataformat uchar\ndata eight.raw\n",
         "The resolution of the volume cannot be 0."},
        {"no data file named", "resolution 2 2 2\ndataformat uchar\n", "No data file is named in volume data."},
        {"missing data file", "resolution 2 2 2\ndataformat uchar\ndata nothing.raw\n", "Unable to open file ["},
        {"file shorter than the volume", "resolution 3 3 1\ndataformat uchar\ndata eight.raw\n",
         "The raw file " + folder + "/eight.raw holds 8 bytes, fewer than the 9 bytes"},
        // 2^32 voxels: a 32-bit product would wrap to 0 and read nothing.
        {"voxel count of 2^32", "resolution 65536 65536 1\ndataformat uchar\ndata eight.raw\n",
         "The raw file " + folder + "/eight.raw holds 8 bytes, fewer than the 4294967296 bytes"},
        {"size beyond 64 bits", "resolution 4294967295 4294967295 4294967295\ndataformat double\ndata eight.raw\n",
         "Unable to apply for sufficient memory"},
        {"missing mask file", "resolution 2 2 2\ndataformat uchar\ndata eight.raw\nmaskformat uchar\nmask none.raw\n",
         "Unable to open file ["},
    };
    LoadVolume v;
    ASSERT_TRUE(v.ReadRawData(folder, "good.info"));
    const float* loaded = v.m_OriginalData.get();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MorvaneTest::WriteFile(dir.file("bad.info"), c.header);
        const std::vector<std::string> errors = CapturedErrors([&] { EXPECT_FALSE(v.ReadRawData(folder, "bad.info")); });
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors[0].substr(0, c.error.size()), c.error);
        // Every refused read keeps the earlier buffer (the same pointer), its values, its
        // resolution, its type and its mask, so nothing may be replaced before the whole header
        // and its files have passed.
        EXPECT_EQ(v.m_OriginalData.get(), loaded);
        EXPECT_EQ(originalOf(v), (std::vector<float>{1, 2, 3, 4}));
        EXPECT_EQ(v.m_Resolution.z, 1u);
        EXPECT_EQ(v.m_StorageType, StorageType::UChar);
        EXPECT_TRUE(v.m_HasMask);
        EXPECT_NE(v.m_MaskData, nullptr);
    }
    // An info file that cannot be opened is reported with its full path.
    EXPECT_EQ(CapturedErrors([&] { EXPECT_FALSE(v.ReadRawData(folder, "none.info")); })[0],
              "Unable to open the info file [" + folder + "/none.info].");

    // A header without "dataformat" reads with the type of the previous load; a
    // fresh object has none.
    MorvaneTest::WriteFile(dir.file("untyped.info"), "resolution 2 2 2\ndata eight.raw\n");
    // "untyped.info" names no type, so the type of the earlier uchar load is reused; it names no
    // mask, so the old mask is dropped.
    EXPECT_TRUE(v.ReadRawData(folder, "untyped.info"));
    EXPECT_EQ(v.m_StorageType, StorageType::UChar);
    EXPECT_FALSE(v.m_HasMask);
    LoadVolume fresh;
    // A fresh object has no earlier type, so the same header is refused.
    EXPECT_EQ(CapturedErrors([&] { EXPECT_FALSE(fresh.ReadRawData(folder, "untyped.info")); }),
              std::vector<std::string>{"Unknown inputFormat."});
}

TEST(LoadVolumeRawSave, RangeOfTheStorageType) {
    struct Case {
        float value;
        int32_t code;
        std::string bytes;  // empty: refused
    };
    const Case cases[] = {
        {300.0f, StorageType::UChar, ""},
        {300.0f, StorageType::UShort, bytesOf(std::vector<uint16_t>{300})},
        {-1.5f, StorageType::Short, bytesOf(std::vector<int16_t>{-1})},
        {2.9f, StorageType::UChar, bytesOf(std::vector<uint8_t>{2})},
        {127.0f, StorageType::Char, bytesOf(std::vector<int8_t>{127})},
        {127.5f, StorageType::Char, ""},
        {-129.0f, StorageType::Char, ""},
        {65535.0f, StorageType::UShort, bytesOf(std::vector<uint16_t>{65535})},
        {65536.0f, StorageType::UShort, ""},
        {-32769.0f, StorageType::Short, ""},
        {-0.5f, StorageType::UInt, ""},
        {-1e6f, StorageType::Int, bytesOf(std::vector<int32_t>{-1000000})},
        {1e10f, StorageType::Float, bytesOf(std::vector<float>{1e10f})},
        {0.1f, StorageType::Double, bytesOf(std::vector<double>{static_cast<double>(0.1f)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " as " + storageTypeName(c.code));
        MorvaneTest::TempDir dir;
        const std::string path = dir.file("out.raw");
        // A file already at the path shows that a refused save leaves it untouched.
        MorvaneTest::WriteFile(path, "an earlier file");
        LoadVolume v;
        MorvaneTest::SetVolume(v, uint3{1, 1, 1}, {c.value});
        const std::vector<std::string> errors =
            CapturedErrors([&] { EXPECT_EQ(v.SaveRawFile(path, v.m_OriginalData.get(), c.code), !c.bytes.empty()); });
        if (c.bytes.empty()) {
            EXPECT_EQ(errors, std::vector<std::string>{"The data range exceeds the storage type"});
            EXPECT_EQ(MorvaneTest::ReadFile(path), "an earlier file");
        } else {
            EXPECT_TRUE(errors.empty());
            EXPECT_EQ(MorvaneTest::ReadFile(path), c.bytes);
        }
    }
}

TEST(LoadVolumeRawSave, RefusedSavesWriteNothing) {
    MorvaneTest::TempDir dir;
    const std::string folder = dir.path().string();
    LoadVolume v;
    // Saving without loaded data reports "for saving", while SaveRawFile given a null buffer
    // reports "for processing".
    EXPECT_EQ(CapturedErrors([&] { EXPECT_FALSE(v.SaveOriginalRawData(folder, "a", StorageType::Float)); }),
              std::vector<std::string>{"Not loaded the data available for saving."});
    EXPECT_EQ(CapturedErrors([&] { EXPECT_FALSE(v.SaveRawFile(dir.file("a.raw"), nullptr, StorageType::Float)); }),
              std::vector<std::string>{"Not loaded the data available for processing."});

    MorvaneTest::SetVolume(v, uint3{2, 1, 1}, {0.0f, 300.0f});
    EXPECT_EQ(CapturedErrors([&] { EXPECT_FALSE(v.SaveOriginalRawData(folder, "a", StorageType::UChar)); }),
              std::vector<std::string>{"The data range exceeds the storage type"});
    // Code 9 is refused; neither this refusal nor the range refusal leaves an info or raw file
    // behind.
    EXPECT_EQ(CapturedErrors([&] { EXPECT_FALSE(v.SaveOriginalRawData(folder, "a", 9)); }),
              std::vector<std::string>{"Incorrect Data Format"});
    EXPECT_FALSE(fs::exists(dir.file("a.info")));
    EXPECT_FALSE(fs::exists(dir.file("a.raw")));
    // The processed copy does not exist yet.
    EXPECT_EQ(CapturedErrors([&] { EXPECT_FALSE(v.SaveProcessedRawData(folder, "a", StorageType::Float)); }),
              std::vector<std::string>{"Not loaded the data available for saving."});

    // Into a folder that does not exist, SaveOriginalRawData reports the info file, while
    // SaveRawFile alone reports the raw file.
    EXPECT_EQ(CapturedErrors([&] { EXPECT_FALSE(v.SaveOriginalRawData(folder + "/missing", "a", 6)); }),
              std::vector<std::string>{"Fail to write to info file"});
    EXPECT_EQ(CapturedErrors([&] { EXPECT_FALSE(v.SaveRawFile(folder + "/missing/a.raw", v.m_OriginalData.get(), 6)); }),
              std::vector<std::string>{"Unable to open file for writing!"});
    // A raw file that cannot be created takes its new header with it.
    fs::create_directory(dir.file("b.raw"));
    EXPECT_EQ(CapturedErrors([&] { EXPECT_FALSE(v.SaveOriginalRawData(folder, "b", 6)); }),
              std::vector<std::string>{"Unable to open file for writing!"});
    EXPECT_FALSE(fs::exists(dir.file("b.info")));
}

TEST(LoadVolumeRawSave, AnIncompleteWriteLeavesNoFiles) {
    MorvaneTest::TempDir dir;
    LoadVolume v;
    // 128 × 128 × 4 = 65536 voxels of 4-byte floats, 256 KiB in all.
    MorvaneTest::SetVolume(v, uint3{128, 128, 4}, std::vector<float>(128 * 128 * 4, 1.0f));
    // Files may grow to 64 KiB only: the 256 KiB raw file fails part way.
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // SIGXFSZ is ignored so that passing the size limit makes the write fail instead of ending the
    // process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    limited.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    std::vector<std::string> errors =
        CapturedErrors([&] { EXPECT_FALSE(v.SaveOriginalRawData(dir.path().string(), "big", StorageType::Float)); });
    // The limit and the handler are put back before any check, so a failure here does not affect
    // later tests.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, oldHandler);
    // A write that stops part way is reported like a failed open, and neither file is left behind.
    EXPECT_EQ(errors, std::vector<std::string>{"Unable to open file for writing!"});
    EXPECT_FALSE(fs::exists(dir.file("big.raw")));
    EXPECT_FALSE(fs::exists(dir.file("big.info")));
}

TEST(LoadVolumeRawSave, HeaderAndDataOfTheLoadedType) {
    MorvaneTest::TempDir dir;
    const std::string folder = dir.path().string();
    const std::string shorts = bytesOf(std::vector<int16_t>{-1000, 0, 7, 32767, -32768, 12});
    MorvaneTest::WriteFile(dir.file("in.raw"), shorts);
    MorvaneTest::WriteFile(dir.file("in.info"),
                           "resolution 3 2 1\nspacing 0.48828125 0.48828125 1.25\ndataformat short\ndata in.raw\n");
    LoadVolume v;
    ASSERT_TRUE(v.ReadRawData(folder, "in.info"));
    ASSERT_TRUE(v.SaveOriginalRawData(folder, "out", StorageType::AsLoaded));
    EXPECT_EQ(MorvaneTest::ReadFile(dir.file("out.info")),
              "resolution 3 2 1\r\nspacing 0.488281 0.488281 1.25\r\ndataformat short\r\ndata out.raw\r\n");
    // AsLoaded saves in the loaded short type, so the raw bytes equal the input file.
    EXPECT_EQ(MorvaneTest::ReadFile(dir.file("out.raw")), shorts);

    LoadVolume back;
    ASSERT_TRUE(back.ReadRawData(folder, "out.info"));
    EXPECT_EQ(back.m_StorageType, StorageType::Short);
    EXPECT_EQ(back.m_Resolution.x, 3u);
    EXPECT_EQ(back.m_Resolution.y, 2u);
    // The spacing read back is the shortened 0.488281, not the value first loaded.
    EXPECT_EQ(back.m_Spacing.x, 0.488281f);
    EXPECT_EQ(back.m_Spacing.z, 1.25f);
    EXPECT_EQ(originalOf(back), originalOf(v));
}

TEST(LoadVolumeRawSave, EveryTypeReadsBackWhatWasSaved) {
    MorvaneTest::TempDir dir;
    const std::string folder = dir.path().string();
    LoadVolume v;
    // 0, 1, 100 and 127 fit in every type, char included, so each save must succeed and read back
    // unchanged.
    MorvaneTest::SetVolume(v, uint3{2, 2, 1}, {0.0f, 1.0f, 100.0f, 127.0f});
    ASSERT_TRUE(v.CopyOriginalToProcessed());
    for (int32_t code = 0; code <= StorageType::Double; ++code) {
        SCOPED_TRACE(storageTypeName(code));
        const std::string name = "t" + std::to_string(code);
        ASSERT_TRUE(v.SaveProcessedRawData(folder, name, code));
        // The raw file holds exactly 4 elements of the chosen size and no header.
        EXPECT_EQ(fs::file_size(dir.file(name + ".raw")), 4u * storageTypeSize(code));
        LoadVolume back;
        ASSERT_TRUE(back.ReadRawData(folder, name + ".info"));
        EXPECT_EQ(back.m_StorageType, code);
        EXPECT_EQ(originalOf(back), (std::vector<float>{0.0f, 1.0f, 100.0f, 127.0f}));
    }
}

TEST(LoadVolumeRawSave, HeaderNumbersIgnoreTheUserLocale) {
    MorvaneTest::CommaDecimalLocale locale;
    // Under a locale whose decimal separator is a comma, reading and writing must still use a
    // decimal point.
    MORVANE_REQUIRE_COMMA_LOCALE(locale);
    MorvaneTest::TempDir dir;
    const std::string folder = dir.path().string();
    MorvaneTest::WriteFile(dir.file("in.raw"), std::string(2, '\0'));
    MorvaneTest::WriteFile(dir.file("in.info"), "resolution 2 1 1\nspacing 0.25 1.5 2\ndataformat uchar\ndata in.raw\n");
    LoadVolume v;
    ASSERT_TRUE(v.ReadRawData(folder, "in.info"));
    EXPECT_EQ(v.m_Spacing.x, 0.25f);
    EXPECT_EQ(v.m_Spacing.y, 1.5f);
    ASSERT_TRUE(v.SaveOriginalRawData(folder, "out", StorageType::UChar));
    EXPECT_EQ(MorvaneTest::ReadFile(dir.file("out.info")),
              "resolution 2 1 1\r\nspacing 0.25 1.5 2\r\ndataformat uchar\r\ndata out.raw\r\n");
}

TEST(LoadVolumeRawRead, RealHeadVolume) {
    MORVANE_REQUIRE_SHARED_DATA();
    MorvaneTest::TempDir dir;
    const fs::path raw = MorvaneTest::SharedData("raw_vtk_headsq/headsq_64x64x93_int16le.raw");
    MorvaneTest::WriteFile(dir.file("head.info"), "resolution 64 64 93\nspacing 3.2 3.2 1.5\ndataformat short\ndata " +
                                                      fs::relative(raw, dir.path()).string() + "\n");
    LoadVolume v;
    ASSERT_TRUE(v.ReadRawData(dir.path().string(), "head.info"));
    // Voxels are laid out with x fastest, then y, then z.
    const auto at = [&](uint32_t x, uint32_t y, uint32_t z) { return v.m_OriginalData[x + 64 * (y + 64 * z)]; };
    EXPECT_EQ(at(0, 0, 0), 0.0f);
    EXPECT_EQ(at(32, 32, 46), 122.0f);
    EXPECT_EQ(at(32, 32, 50), 872.0f);
    EXPECT_EQ(at(10, 40, 60), 220.0f);
    ASSERT_TRUE(v.ComputeStatistics());
    EXPECT_EQ(v.m_DataMin, 0.0f);
    EXPECT_EQ(v.m_DataMax, 3926.0f);

    // Saved as unsigned short, the file holds the original bytes.
    ASSERT_TRUE(v.SaveOriginalRawData(dir.path().string(), "copy", StorageType::UShort));
    EXPECT_EQ(MorvaneTest::ReadFile(dir.file("copy.raw")), MorvaneTest::ReadFile(raw.string()));
}
