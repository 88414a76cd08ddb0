/*
 * Tests a device runtime's texture and surface objects by uploading host arrays, creating textures
 * from descriptors for address mode, filter, read mode and coordinate normalisation, then sampling
 * with devTex1D, devTex2D, devTex3D and devTex3Dx4 and comparing with values worked out on the
 * host. Each texture is built in a fixed order: allocate an array, copy the host data into it,
 * then create the texture object over that array. The Texture wrapper releases the object and then
 * the array when a test scope ends. Later tests compare the inline fetches with devTexFetchScalar
 * and devTexFetchVector bit for bit, and also cover creation errors, stale handles and surface
 * writes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "MorvaneAlgorithm/Device/Device.h"

namespace {

// An array with one texture object over it, released at the end of the test.
struct Texture {
    // Both fields start empty, so the destructor only sees these defaults if makeTexture stops at
    // a failed assertion before filling them.
    DevArray_t array = nullptr;
    DevTextureObject tex = 0;
    // The texture object is destroyed before the array it samples, the reverse of the order in
    // which they were created.
    ~Texture() {
        devDestroyTextureObject(tex);
        devFreeArray(array);
    }
};

// Builds a descriptor with the same address mode on all three axes. Callers that want a different
// mode per axis overwrite single entries afterwards. Because d{} value-initialises, the border
// colour and every other field start at zero.
DevTextureDesc makeDesc(DevAddressMode mode, DevFilterMode filter, bool normalizedCoords = true,
                        DevReadMode read = DevReadMode::ElementType) {
    DevTextureDesc d{};
    // The third axis is set even for 1-D and 2-D textures, so it never keeps a stray value.
    d.addressMode[0] = d.addressMode[1] = d.addressMode[2] = mode;
    d.filterMode = filter;
    d.readMode = read;
    d.normalizedCoords = normalizedCoords ? 1 : 0;
    return d;
}

// Uploads `values` (x fastest) into a w × h × d array (h = 0: 1-D, d = 0: 2-D) and
// creates the texture.
template <typename T>
void makeTexture(Texture& t, const std::vector<T>& values, size_t w, size_t h, size_t d, const DevTextureDesc& desc) {
    // The channel format comes from T alone, so the element type decides which read modes and
    // filters the texture may later accept.
    const DevChannelFormatDesc format = devCreateChannelDesc<T>();
    // A fatal ASSERT in this void helper returns only from the helper, not from the calling test.
    // The caller then goes on with a texture that may be left empty.
    ASSERT_EQ(devMalloc3DArray(&t.array, &format, make_devExtent(w, h, d)), DevError::Success);
    DevMemcpy3DParms p{};
    // The row pitch is w·sizeof(T), so source rows are packed with no padding. A 1-D upload (h =
    // 0) is treated as one row; the pointer is only read for a host-to-device copy.
    p.srcPtr = make_devPitchedPtr(const_cast<T*>(values.data()), w * sizeof(T), w, h == 0 ? 1 : h);
    p.dstArray = t.array;
    // The allocation kept the zeros to choose 1-D or 2-D, but the copy counts rows and slices. For
    // example, w = 4, h = 0, d = 0 allocates a 1-D array and copies 4 × 1 × 1 elements.
    p.extent = make_devExtent(w, h == 0 ? 1 : h, d == 0 ? 1 : d);
    p.kind = DevMemcpyKind::HostToDevice;
    ASSERT_EQ(devMemcpy3D(&p), DevError::Success);
    DevResourceDesc res{};
    res.array = t.array;
    ASSERT_EQ(devCreateTextureObject(&t.tex, &res, &desc), DevError::Success);
}

// Compares each component exactly, with no float tolerance, because the expected values are exact
// blends of the stored texels.
void expectFloat4Eq(const float4& a, const float4& b) {
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.z, b.z);
    EXPECT_EQ(a.w, b.w);
}

}  // namespace

// Each sample sits on a texel centre with linear filtering. After the half-texel shift the
// fraction must come out exactly zero, or a sliver of the neighbouring texel leaks in.
TEST(DeviceTexture, TexelCentresReturnTheTexelExactly) {
    // Sizes that are not powers of two make u·N − 0.5 miss the integer by a rounding error.
    for (size_t n : {1u, 3u, 5u, 7u, 100u, 128u, 333u}) {
        // 0.37·k² − 11 gives every texel a distinct value, so reading a neighbour or a blend fails
        // the exact comparison.
        std::vector<float> values(n);
        for (size_t k = 0; k < n; ++k) values[k] = 0.37f * static_cast<float>(k * k) - 11.0f;
        Texture t;
        makeTexture(t, values, n, 0, 0, makeDesc(DevAddressMode::Clamp, DevFilterMode::Linear));
        // Two ways of forming the coordinate are tested: multiplying by the reciprocal and
        // dividing by n. The results can differ in the last bit, and both must still land on texel
        // k. With n = 1 the only coordinate is 0.5.
        const float inv = 1.0f / static_cast<float>(n);
        for (size_t k = 0; k < n; ++k) {
            // The message streams n and k so a failure names the size and texel.
            EXPECT_EQ(devTex1D<float>(t.tex, (static_cast<float>(k) + 0.5f) * inv), values[k]) << n << " " << k;
            EXPECT_EQ(devTex1D<float>(t.tex, (static_cast<float>(k) + 0.5f) / static_cast<float>(n)), values[k]);
        }
    }
}

// Checks every voxel centre of two non-power-of-two volumes, then exact blends at shared corners,
// at midpoints and a quarter of the way between voxels, and finally point sampling.
TEST(DeviceTexture, VolumeVoxelCentresAndMidpoints) {
    // Kernels address voxel i as (i + 0.5) · (1 / N).
    for (const uint3 r : {uint3{100, 3, 333}, uint3{7, 129, 11}}) {
        // The product is formed in size_t. (i·37) mod 101 gives values from 0 to 100 that change
        // from each voxel to the next.
        std::vector<float> w(size_t(r.x) * r.y * r.z);
        for (size_t i = 0; i < w.size(); ++i) w[i] = static_cast<float>((i * 37) % 101);
        Texture t;
        makeTexture(t, w, r.x, r.y, r.z, makeDesc(DevAddressMode::Clamp, DevFilterMode::Linear));
        // The reciprocals are taken once, in the same way the kernels form their coordinates.
        const float3 inv{1.0f / r.x, 1.0f / r.y, 1.0f / r.z};
        // x runs fastest to match the upload layout x + X·(y + Y·z). ASSERT stops the test at the
        // first wrong voxel instead of reporting thousands.
        for (unsigned z = 0; z < r.z; ++z)
            for (unsigned y = 0; y < r.y; ++y)
                for (unsigned x = 0; x < r.x; ++x)
                    ASSERT_EQ(devTex3D<float>(t.tex, (x + 0.5f) * inv.x, (y + 0.5f) * inv.y, (z + 0.5f) * inv.z),
                              w[x + r.x * (y + size_t(r.y) * z)])
                        << x << "," << y << "," << z;
    }

    const size_t X = 5, Y = 7, Z = 3;
    std::vector<float> v(X * Y * Z);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>((i * 37) % 101);
    Texture t;
    makeTexture(t, v, X, Y, Z, makeDesc(DevAddressMode::Clamp, DevFilterMode::Linear));
    // The corner shared by eight voxels reads their mean.
    auto at = [&](size_t x, size_t y, size_t z) { return v[x + X * (y + Y * z)]; };
    // (2/X, 3/Y, 1/Z) is texel coordinate (2, 3, 1). After subtracting 0.5 it becomes (1.5, 2.5,
    // 0.5), so voxels 1–2 in x, 2–3 in y and 0–1 in z each get weight 1/8.
    const float mean = (at(1, 2, 0) + at(2, 2, 0) + at(1, 3, 0) + at(2, 3, 0) + at(1, 2, 1) + at(2, 2, 1) +
                        at(1, 3, 1) + at(2, 3, 1)) /
                       8.0f;
    // FLOAT_EQ allows for rounding in the eight-way blend.
    EXPECT_FLOAT_EQ(devTex3D<float>(t.tex, 2.0f / X, 3.0f / Y, 1.0f / Z), mean);
    // Between two voxels along one axis: their mean; a quarter of the way: the 1/4 blend.
    EXPECT_EQ(devTex3D<float>(t.tex, 3.0f / X, 2.5f / Y, 0.5f / Z), (at(2, 2, 0) + at(3, 2, 0)) / 2.0f);
    // x: 2.75 − 0.5 = 2.25, so voxel 3 gets weight 0.25. y and z sit on centres as in the line
    // above.
    EXPECT_FLOAT_EQ(devTex3D<float>(t.tex, 2.75f / X, 2.5f / Y, 0.5f / Z),
                    at(2, 2, 0) + 0.25f * (at(3, 2, 0) - at(2, 2, 0)));
    // Point filtering picks the voxel the coordinate falls in.
    Texture p;
    makeTexture(p, v, X, Y, Z, makeDesc(DevAddressMode::Clamp, DevFilterMode::Point));
    // Point filtering floors the texel coordinate without the half-texel shift: 2.99 → 2, 0.01 →
    // 0, 2.5 → 2.
    EXPECT_EQ(devTex3D<float>(p.tex, 2.99f / X, 0.01f / Y, 2.5f / Z), at(2, 0, 2));
}

// Samples four texels (10 to 40) at u = −0.25, 0 and 1.25 under every address mode and filter.
// Each u maps to texel coordinate u·4, and linear filtering then subtracts 0.5.
TEST(DeviceTexture, AddressModesOutsideTheUnitRange) {
    const std::vector<float> values{10.0f, 20.0f, 30.0f, 40.0f};
    struct Case {
        DevAddressMode mode;
        DevFilterMode filter;
        // Expected results at u = −0.25, u = 0 and u = 1.25, in that order.
        float atMinusQuarter, atZero, atOneAndQuarter;
    };
    // Wrap/Linear at 0: coordinate −0.5 blends texel −1, which wraps to 3, with texel 0, giving
    // (40 + 10)/2 = 25. Mirror reflects u about 0 and 1, so −0.25 reads like 0.25 (texel 1, 20 for
    // point). Border/Linear at 0 blends border 7 with 10 to give 8.5.
    const Case cases[] = {
        {DevAddressMode::Clamp, DevFilterMode::Point, 10.0f, 10.0f, 40.0f},
        {DevAddressMode::Clamp, DevFilterMode::Linear, 10.0f, 10.0f, 40.0f},
        {DevAddressMode::Wrap, DevFilterMode::Point, 40.0f, 10.0f, 20.0f},
        {DevAddressMode::Wrap, DevFilterMode::Linear, 35.0f, 25.0f, 15.0f},
        {DevAddressMode::Mirror, DevFilterMode::Point, 20.0f, 10.0f, 40.0f},
        {DevAddressMode::Mirror, DevFilterMode::Linear, 15.0f, 10.0f, 35.0f},
        {DevAddressMode::Border, DevFilterMode::Point, 7.0f, 10.0f, 7.0f},
        {DevAddressMode::Border, DevFilterMode::Linear, 7.0f, 8.5f, 7.0f},
    };
    for (const Case& c : cases) {
        DevTextureDesc desc = makeDesc(c.mode, c.filter);
        // Only channel 0 matters for a one-channel texture. A non-zero border makes border reads
        // distinguishable from zero.
        desc.borderColor[0] = 7.0f;
        Texture t;
        makeTexture(t, values, 4, 0, 0, desc);
        // The enums are cast to int so failure messages can print them.
        const int mode = static_cast<int>(c.mode), filter = static_cast<int>(c.filter);
        EXPECT_EQ(devTex1D<float>(t.tex, -0.25f), c.atMinusQuarter) << mode << " " << filter;
        EXPECT_EQ(devTex1D<float>(t.tex, 0.0f), c.atZero) << mode << " " << filter;
        EXPECT_EQ(devTex1D<float>(t.tex, 1.25f), c.atOneAndQuarter) << mode << " " << filter;
        // Whole periods away the repeating modes read the same texel again.
        if (c.mode == DevAddressMode::Wrap) {
            // Wrap repeats with period 1, so 3.625 is three whole periods away from 0.625.
            EXPECT_EQ(devTex1D<float>(t.tex, 3.625f), devTex1D<float>(t.tex, 0.625f));
        }
        if (c.mode == DevAddressMode::Mirror) {
            // Mirror repeats with period 2: −3.625 reflects to 3.625, which is 1.625 after one
            // period, and 1.625 reflects to 0.375.
            EXPECT_EQ(devTex1D<float>(t.tex, -3.625f), devTex1D<float>(t.tex, 0.375f));
        }
    }
}

// Uses a different address mode on each axis of a 2-D texture, for both filters.
TEST(DeviceTexture, AddressModesApplyPerAxis) {
    // v(x, y) = x + 10 y on a 4 × 4 texture: wrap along x and mirror along y, as the
    // environment map is set up.
    std::vector<float> v(16);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) v[x + 4 * y] = static_cast<float>(x + 10 * y);
    for (DevFilterMode filter : {DevFilterMode::Point, DevFilterMode::Linear}) {
        DevTextureDesc desc = makeDesc(DevAddressMode::Wrap, filter);
        desc.addressMode[1] = DevAddressMode::Mirror;
        Texture t;
        makeTexture(t, v, 4, 4, 0, desc);
        // x = −0.25 wraps to 0.75, y = 1.25 mirrors to 0.75.
        const float expected = filter == DevFilterMode::Point ? 33.0f : 27.5f;
        // Both axes land on texel coordinate 3. Point reads v(3, 3) = 33. Linear shifts to 2.5 on
        // each axis and averages 22, 23, 32 and 33, giving 27.5.
        EXPECT_EQ(devTex2D<float>(t.tex, -0.25f, 1.25f), expected);
    }
}

// With normalizedCoords = 0 the coordinate is in texels, so the 0.5 offsets are applied directly.
TEST(DeviceTexture, UnnormalisedCoordinatesAddressTexelsDirectly) {
    const std::vector<float> values{1.0f, 2.0f, 4.0f, 8.0f};
    Texture point, linear, wrap;
    makeTexture(point, values, 4, 0, 0, makeDesc(DevAddressMode::Clamp, DevFilterMode::Point, false));
    makeTexture(linear, values, 4, 0, 0, makeDesc(DevAddressMode::Clamp, DevFilterMode::Linear, false));
    makeTexture(wrap, values, 4, 0, 0, makeDesc(DevAddressMode::Wrap, DevFilterMode::Point, false));
    // Point: 2.7 floors to texel 2 (value 4). Linear at 2.5 shifts to exactly texel 2 (value 4).
    // Linear at 2.0 shifts to 1.5 and blends 2 and 4 to give 3. With Wrap, −3 and 9 clamp to the
    // first and last texel.
    EXPECT_EQ(devTex1D<float>(point.tex, 2.7f), 4.0f);
    EXPECT_EQ(devTex1D<float>(linear.tex, 2.5f), 4.0f);
    EXPECT_EQ(devTex1D<float>(linear.tex, 2.0f), 3.0f);
    // Repeating needs normalised coordinates; without them the edge texel repeats.
    EXPECT_EQ(devTex1D<float>(wrap.tex, -3.0f), 1.0f);
    EXPECT_EQ(devTex1D<float>(wrap.tex, 9.0f), 8.0f);
}

// Integer texels read as normalised floats: unsigned values are divided by their maximum, and
// signed values by their positive maximum with the minimum held at −1.
TEST(DeviceTexture, NormalisedFloatReadsOfIntegerTexels) {
    {
        // With point filtering, u = 0.125, 0.375 and 0.625 are the centres of the first three
        // texels: 0 → 0, 51/255 → 0.2, 255 → 1.
        const std::vector<unsigned char> bytes{0, 51, 255, 128};
        Texture t;
        makeTexture(t, bytes, 4, 0, 0,
                    makeDesc(DevAddressMode::Clamp, DevFilterMode::Point, true, DevReadMode::NormalizedFloat));
        EXPECT_EQ(devTex1D<float>(t.tex, 0.125f), 0.0f);
        EXPECT_FLOAT_EQ(devTex1D<float>(t.tex, 0.375f), 0.2f);
        EXPECT_EQ(devTex1D<float>(t.tex, 0.625f), 1.0f);
    }
    {
        // Shorts are divided by 32767, so −32768 and −32767 both read as −1 (the first is
        // clamped). Linear filtering is allowed here because the read mode is NormalizedFloat.
        const std::vector<short> voxels{32767, -32768, -32767, 0, 16384, -1};
        Texture t;
        makeTexture(t, voxels, 6, 0, 0,
                    makeDesc(DevAddressMode::Clamp, DevFilterMode::Linear, true, DevReadMode::NormalizedFloat));
        const float expected[] = {1.0f, -1.0f, -1.0f, 0.0f, 16384.0f / 32767.0f, -1.0f / 32767.0f};
        // (k + 0.5)/6 is the centre of texel k, so no blending happens.
        for (int k = 0; k < 6; ++k) EXPECT_EQ(devTex1D<float>(t.tex, (k + 0.5f) / 6.0f), expected[k]) << k;
        // Halfway between 32767 and −32768 the filter blends 1 and −1.
        EXPECT_EQ(devTex1D<float>(t.tex, 1.0f / 6.0f), 0.0f);
    }
    {
        // With ElementType reads and point filtering, shorts come back as their integer values
        // converted to float.
        const std::vector<short> voxels{-32768, 1234};
        Texture t;
        makeTexture(t, voxels, 2, 0, 0, makeDesc(DevAddressMode::Clamp, DevFilterMode::Point));
        EXPECT_EQ(devTex1D<float>(t.tex, 0.25f), -32768.0f);
        EXPECT_EQ(devTex1D<float>(t.tex, 0.75f), 1234.0f);
    }
    {
        // The extremes of 16-bit unsigned and 8-bit signed texels read as 1 and −1.
        const std::vector<unsigned short> u16{65535};
        const std::vector<signed char> s8{-128};
        Texture a, b;
        const DevTextureDesc d =
            makeDesc(DevAddressMode::Clamp, DevFilterMode::Point, true, DevReadMode::NormalizedFloat);
        makeTexture(a, u16, 1, 0, 0, d);
        makeTexture(b, s8, 1, 0, 0, d);
        EXPECT_EQ(devTex1D<float>(a.tex, 0.5f), 1.0f);
        EXPECT_EQ(devTex1D<float>(b.tex, 0.5f), -1.0f);
    }
}

TEST(DeviceTexture, FourChannelImagesAndChannelReads) {
    // A 2 × 1 uchar4 image read as normalised floats, bilinear, wrapping.
    const std::vector<uchar4> pixels{{255, 0, 51, 255}, {0, 255, 102, 0}};
    Texture img;
    makeTexture(img, pixels, 2, 1, 0,
                makeDesc(DevAddressMode::Wrap, DevFilterMode::Linear, true, DevReadMode::NormalizedFloat));
    // u = 0.25 is the centre of pixel 0 in a 2-wide image. Bytes 255, 0, 51 and 255 read as 1, 0,
    // 0.2 and 1.
    const float4 first = devTex2D<float4>(img.tex, 0.25f, 0.5f);
    EXPECT_EQ(first.x, 1.0f);
    EXPECT_EQ(first.y, 0.0f);
    EXPECT_FLOAT_EQ(first.z, 0.2f);
    EXPECT_EQ(first.w, 1.0f);
    // Coordinate 0 becomes texel coordinate −0.5, which blends texel −1 (wrapped to 1) and texel 0
    // evenly. z: (51 + 102)/2/255 = 0.3.
    const float4 seam = devTex2D<float4>(img.tex, 0.0f, 0.5f);  // wraps: mean of both pixels
    EXPECT_FLOAT_EQ(seam.x, 0.5f);
    EXPECT_FLOAT_EQ(seam.z, 0.3f);
    // A float fetch reads the first channel.
    EXPECT_EQ(devTex2D<float>(img.tex, 0.75f, 0.5f), 0.0f);

    // float4 texels fetched as float4 and as float; a one-channel texture fetched as
    // float4 fills the missing channels with 0 and w with 1.
    const std::vector<float4> colours{{1, 2, 3, 4}, {5, 6, 7, 8}};
    Texture c;
    makeTexture(c, colours, 2, 0, 0, makeDesc(DevAddressMode::Clamp, DevFilterMode::Linear));
    // u = 0.5 blends both float4 texels evenly, channel by channel.
    expectFloat4Eq(devTex1D<float4>(c.tex, 0.5f), float4{3, 4, 5, 6});
    EXPECT_EQ(devTex1D<float>(c.tex, 0.75f), 5.0f);
    const std::vector<float> single{9.0f};
    Texture s;
    makeTexture(s, single, 1, 0, 0, makeDesc(DevAddressMode::Clamp, DevFilterMode::Point));
    // A one-channel texel fetched as float4 comes back as (value, 0, 0, 1).
    expectFloat4Eq(devTex1D<float4>(s.tex, 0.5f), float4{9, 0, 0, 1});
    const std::vector<float2> pairs{{1, 2}, {3, 4}};
    Texture two;
    makeTexture(two, pairs, 2, 0, 0, makeDesc(DevAddressMode::Border, DevFilterMode::Linear));
    // Two-channel texels blended evenly give (2, 3), and the missing channels are filled with z =
    // 0 and w = 1. Border mode does not matter at this interior point.
    expectFloat4Eq(devTex1D<float4>(two.tex, 0.5f), float4{2, 3, 0, 1});
}

TEST(DeviceTexture, LookupTableUploadedAsOneRow) {
    // A 128 × 1 colour table, as the transfer functions upload it.
    std::vector<float4> table(128);
    // x = k and y = 2k make every entry distinct, so any off-by-one read shows up.
    for (int k = 0; k < 128; ++k) table[k] = float4{float(k), float(2 * k), 0.5f, 1.0f};
    const DevChannelFormatDesc format = devCreateChannelDesc<float4>();
    Texture t;
    // Allocates a 128 × 1 array with devMallocArray and fills it with a 2-D copy of one row,
    // instead of going through makeTexture.
    ASSERT_EQ(devMallocArray(&t.array, &format, 128, 1), DevError::Success);
    // The source pitch and the width in bytes are both 128·sizeof(float4): one packed row, height
    // 1.
    ASSERT_EQ(devMemcpy2DToArray(t.array, 0, 0, table.data(), 128 * sizeof(float4), 128 * sizeof(float4), 1,
                                 DevMemcpyKind::HostToDevice),
              DevError::Success);
    DevResourceDesc res{};
    res.array = t.array;
    const DevTextureDesc desc = makeDesc(DevAddressMode::Clamp, DevFilterMode::Linear);
    ASSERT_EQ(devCreateTextureObject(&t.tex, &res, &desc), DevError::Success);
    for (int k = 0; k < 128; ++k) expectFloat4Eq(devTex1D<float4>(t.tex, (k + 0.5f) / 128.0f), table[k]);
    // Clamp holds coordinates below zero at the first entry.
    expectFloat4Eq(devTex1D<float4>(t.tex, -1.0f), table[0]);
    // u = 1 is texel coordinate 128 − 0.5 = 127.5. Its right neighbour, 128, clamps to 127, so the
    // blend is table[127] exactly.
    expectFloat4Eq(devTex1D<float4>(t.tex, 1.0f), table[127]);
    // u = 0.5 is texel coordinate 64 − 0.5 = 63.5, the mean of entries 63 and 64 in x.
    EXPECT_EQ(devTex1D<float4>(t.tex, 0.5f).x, 63.5f);
}

// Copies a float4 volume back out of the array into padded pitched memory, checks every element
// including the padding, and samples each voxel centre.
TEST(DeviceTexture, Float4VolumeRoundTripsThroughThe3DCopies) {
    const size_t X = 5, Y = 4, Z = 3;
    std::vector<float4> host(X * Y * Z);
    for (size_t i = 0; i < host.size(); ++i) host[i] = float4{float(i), -float(i), 0.5f * i, 7.0f};
    Texture t;
    makeTexture(t, host, X, Y, Z, makeDesc(DevAddressMode::Wrap, DevFilterMode::Linear));

    // Download into pitched memory with padding after each row and each slice.
    const size_t pitch = (X + 3) * sizeof(float4), rows = Y + 2;
    // Three spare elements per row and two spare rows per slice are pre-filled with −1, so any
    // write outside the X × Y region of each slice is caught.
    std::vector<float4> back(pitch / sizeof(float4) * rows * Z, float4{-1, -1, -1, -1});
    DevMemcpy3DParms p{};
    p.srcArray = t.array;
    // The pitched pointer's height is rows, not Y, so slices in back are rows·pitch bytes apart.
    p.dstPtr = make_devPitchedPtr(back.data(), pitch, X, rows);
    p.extent = make_devExtent(X, Y, Z);
    p.kind = DevMemcpyKind::DeviceToHost;
    ASSERT_EQ(devMemcpy3D(&p), DevError::Success);
    const size_t rowElems = pitch / sizeof(float4);
    // Walks the whole padded buffer. Elements inside X × Y must match the host data; the rest must
    // still hold −1.
    for (size_t z = 0; z < Z; ++z)
        for (size_t y = 0; y < rows; ++y)
            for (size_t x = 0; x < rowElems; ++x) {
                const float4 got = back[x + rowElems * (y + rows * z)];
                if (x < X && y < Y) {
                    expectFloat4Eq(got, host[x + X * (y + Y * z)]);
                    expectFloat4Eq(devTex3D<float4>(t.tex, (x + 0.5f) / X, (y + 0.5f) / Y, (z + 0.5f) / Z),
                                   host[x + X * (y + Y * z)]);
                } else {
                    // Only x is checked for padding, since a stray copy would overwrite all four
                    // components together.
                    EXPECT_EQ(got.x, -1.0f) << "padding written at " << x << "," << y << "," << z;
                }
            }
}

// Writes through a surface object from a launched kernel, then checks that rejected writes leave
// the array unchanged.
TEST(DeviceTexture, SurfaceWritesReachTheArray) {
    const unsigned X = 19, Y = 5, Z = 3;
    const DevChannelFormatDesc format = devCreateChannelDesc<float>();
    DevArray_t array = nullptr;
    // devArraySurfaceLoadStore is required for a surface: an array allocated without it is refused
    // later in CreationRulesAndBadHandles.
    ASSERT_EQ(devMalloc3DArray(&array, &format, make_devExtent(X, Y, Z), devArraySurfaceLoadStore),
              DevError::Success);
    DevResourceDesc res{};
    res.array = array;
    DevSurfaceObject surf = 0;
    ASSERT_EQ(devCreateSurfaceObject(&surf, &res), DevError::Success);

    // One thread per (x, y) column writes every z, x addressed in bytes.
    auto kernel = [](const DevThread& t, DevSurfaceObject s, unsigned w, unsigned h, unsigned d) {
        // The grid is (19 + 15)/16 = 2 by (5 + 15)/16 = 1 blocks of 16 × 16 threads, so threads
        // cover 32 × 16 positions.
        const unsigned x = t.blockIdx.x * t.blockDim.x + t.threadIdx.x;
        const unsigned y = t.blockIdx.y * t.blockDim.y + t.threadIdx.y;
        // Threads past X or Y return here, which is why the rounded-up grid is safe.
        if (x >= w || y >= h) return;
        for (unsigned z = 0; z < d; ++z)
            devSurf3Dwrite(100.0f * z + 10.0f * y + x, s, static_cast<int>(x * sizeof(float)), y, z);
    };
    // The extra arguments after the lambda are passed on as its parameters after the DevThread.
    ASSERT_EQ(devLaunchKernel(dim3((X + 15) / 16, (Y + 15) / 16), dim3(16, 16), kernel, surf, X, Y, Z),
              DevError::Success);
    ASSERT_EQ(devDeviceSynchronize(), DevError::Success);
    // Writes that are misaligned, outside the array or of the wrong size are dropped.
    devSurf3Dwrite(-1.0f, surf, 1, 0, 0);
    devSurf3Dwrite(-1.0f, surf, X * 4, 0, 0);
    devSurf3Dwrite(-1.0f, surf, -4, 0, 0);
    devSurf3Dwrite(-1.0f, surf, 0, Y, 0);
    devSurf3Dwrite(-1.0f, surf, 0, 0, -1);
    // −1.0 is a double, 8 bytes, which does not match the array's 4-byte float element.
    devSurf3Dwrite(-1.0, surf, 0, 0, 0);
    devSurf3Dwrite(-1.0f, DevSurfaceObject{}, 0, 0, 0);

    // Filled with −5 so a voxel the copy misses cannot match by chance; 100z + 10y + x is never
    // −5.
    std::vector<float> back(X * Y * Z, -5.0f);
    DevMemcpy3DParms p{};
    p.srcArray = array;
    p.dstPtr = make_devPitchedPtr(back.data(), X * sizeof(float), X, Y);
    p.extent = make_devExtent(X, Y, Z);
    p.kind = DevMemcpyKind::DeviceToHost;
    ASSERT_EQ(devMemcpy3D(&p), DevError::Success);
    for (unsigned z = 0; z < Z; ++z)
        for (unsigned y = 0; y < Y; ++y)
            for (unsigned x = 0; x < X; ++x)
                ASSERT_EQ(back[x + X * (y + Y * z)], 100.0f * z + 10.0f * y + x) << x << "," << y << "," << z;

    // Without a Texture wrapper the surface and array are released here, in reverse order of
    // creation.
    EXPECT_EQ(devDestroySurfaceObject(surf), DevError::Success);
    EXPECT_EQ(devFreeArray(array), DevError::Success);
}

// Checks which descriptor and element-type pairs creation rejects, how stale or foreign handles
// are refused, how the last error is reported, and what a null texture reads.
TEST(DeviceTexture, CreationRulesAndBadHandles) {
    const std::vector<float> f{1.0f, 2.0f};
    const std::vector<unsigned char> b{1, 2};
    Texture floatTex, byteTex;
    makeTexture(floatTex, f, 2, 0, 0, makeDesc(DevAddressMode::Clamp, DevFilterMode::Point));
    makeTexture(byteTex, b, 2, 0, 0, makeDesc(DevAddressMode::Clamp, DevFilterMode::Point));
    DevResourceDesc floatRes{}, byteRes{};
    floatRes.array = floatTex.array;
    byteRes.array = byteTex.array;

    DevTextureObject tex = 0;
    // Floats are not normalised; integers are filtered only as normalised floats.
    DevTextureDesc d = makeDesc(DevAddressMode::Clamp, DevFilterMode::Point, true, DevReadMode::NormalizedFloat);
    // A float array cannot be read as NormalizedFloat.
    EXPECT_EQ(devCreateTextureObject(&tex, &floatRes, &d), DevError::InvalidValue);
    d = makeDesc(DevAddressMode::Clamp, DevFilterMode::Linear, true, DevReadMode::ElementType);
    // A byte array cannot be linearly filtered when read as ElementType.
    EXPECT_EQ(devCreateTextureObject(&tex, &byteRes, &d), DevError::InvalidValue);
    // d is still Linear with ElementType, which float arrays accept, so only the out-of-range
    // address mode on axis 1 causes the rejection.
    d.addressMode[1] = static_cast<DevAddressMode>(9);
    EXPECT_EQ(devCreateTextureObject(&tex, &floatRes, &d), DevError::InvalidValue);
    // A null resource descriptor is rejected even with a valid texture descriptor.
    EXPECT_EQ(devCreateTextureObject(&tex, nullptr, &d), DevError::InvalidValue);
    // None of the failed calls wrote a handle.
    EXPECT_EQ(tex, nullptr);

    // Surfaces need an array allocated for them.
    DevSurfaceObject surf = 0;
    // floatTex's array was allocated without the surface flag.
    EXPECT_EQ(devCreateSurfaceObject(&surf, &floatRes), DevError::InvalidValue);
    EXPECT_EQ(surf, nullptr);

    // Handles that the runtime did not hand out (or already took back) are refused.
    DevTexture fake{};
    // A DevTexture object that the runtime did not create is refused rather than freed.
    EXPECT_EQ(devDestroyTextureObject(&fake), DevError::InvalidResourceHandle);
    // Destroying handle 0 succeeds, for both textures and surfaces.
    EXPECT_EQ(devDestroyTextureObject(0), DevError::Success);
    EXPECT_EQ(devDestroySurfaceObject(0), DevError::Success);
    DevArray_t freed = nullptr;
    const DevChannelFormatDesc format = devCreateChannelDesc<float>();
    ASSERT_EQ(devMallocArray(&freed, &format, 4), DevError::Success);
    ASSERT_EQ(devFreeArray(freed), DevError::Success);
    DevResourceDesc stale{};
    stale.array = freed;
    d = makeDesc(DevAddressMode::Clamp, DevFilterMode::Point);
    // After devFreeArray, the same pointer is stale and creating a texture from it is refused.
    EXPECT_EQ(devCreateTextureObject(&tex, &stale, &d), DevError::InvalidResourceHandle);
    EXPECT_EQ(devFreeArray(freed), DevError::InvalidResourceHandle);
    // The last error is the one from the double free just above. Reading it clears it, so the
    // second call returns Success.
    EXPECT_EQ(devGetLastError(), DevError::InvalidResourceHandle);
    EXPECT_EQ(devGetLastError(), DevError::Success);

    // A missing texture (handle 0) reads zeros in kernels.
    EXPECT_EQ(devTex3D<float>(0, 0.5f, 0.5f, 0.5f), 0.0f);
    // A null handle reads all zeros, including w, unlike the (v, 0, 0, 1) fill of a one-channel
    // texture.
    expectFloat4Eq(devTex2D<float4>(0, 0.5f, 0.5f), float4{0, 0, 0, 0});
}

// Extreme, infinite, NaN and just-under-one coordinates must still give a value within the texel
// range.
TEST(DeviceTexture, OddCoordinatesStayInsideTheTexture) {
    const std::vector<float> values{1.0f, 2.0f, 3.0f};
    for (DevAddressMode mode : {DevAddressMode::Clamp, DevAddressMode::Wrap, DevAddressMode::Mirror,
                                DevAddressMode::Border}) {
        for (DevFilterMode filter : {DevFilterMode::Point, DevFilterMode::Linear}) {
            Texture t;
            makeTexture(t, values, 3, 0, 0, makeDesc(mode, filter));
            // 0.9999999f is the largest float below 1, at the right edge of the last texel.
            for (float u : {1.0e30f, -1.0e30f, __builtin_inff(), -__builtin_inff(), __builtin_nanf(""), 0.9999999f}) {
                const float v = devTex1D<float>(t.tex, u);
                // The lower bound is 0, not 1, because Border reads the zero border colour left by
                // makeDesc. A NaN result fails both comparisons.
                EXPECT_TRUE(v >= 0.0f && v <= 3.0f) << static_cast<int>(mode) << " " << u << " " << v;
            }
        }
    }
}

// Compares five textures over the same data at 2000 interior points.
TEST(DeviceTexture, FetchPathsAgreeInsideTheTexture) {
    // Away from the edges the address mode does not matter, so the volume path
    // (clamp), the general float path (mirror), the border path and the float4 path
    // must give the same numbers; 16-bit texels read as normalised floats the same up
    // to rounding (they are filtered before they are scaled).
    const size_t X = 9, Y = 6, Z = 5;
    std::vector<float> v(X * Y * Z);
    std::vector<float4> v4(X * Y * Z);
    std::vector<short> s16(X * Y * Z);
    for (size_t i = 0; i < v.size(); ++i) {
        // The size_t subtraction may wrap, and the cast to short keeps the low 16 bits, so the
        // values spread over the full short range.
        s16[i] = static_cast<short>((i * 7919) % 65536 - 32768);
        // Matches the normalised read: divide by 32767 and hold −32768 at −1.
        v[i] = std::max(static_cast<float>(s16[i]) / 32767.0f, -1.0f);
        v4[i] = float4{v[i], 1.0f, 2.0f, 3.0f};
    }
    Texture clamp, mirror, border, four, shorts;
    makeTexture(clamp, v, X, Y, Z, makeDesc(DevAddressMode::Clamp, DevFilterMode::Linear));
    makeTexture(mirror, v, X, Y, Z, makeDesc(DevAddressMode::Mirror, DevFilterMode::Linear));
    makeTexture(border, v, X, Y, Z, makeDesc(DevAddressMode::Border, DevFilterMode::Linear));
    makeTexture(four, v4, X, Y, Z, makeDesc(DevAddressMode::Clamp, DevFilterMode::Linear));
    makeTexture(shorts, s16, X, Y, Z,
                makeDesc(DevAddressMode::Clamp, DevFilterMode::Linear, true, DevReadMode::NormalizedFloat));
    // Linear congruential generator modulo 2³². The top 24 bits divided by 2²⁴ give a float in [0,
    // 1) that converts exactly.
    unsigned seed = 1;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    for (int i = 0; i < 2000; ++i) {
        // inside [0.5, N − 0.5] texels on every axis
        const float x = (0.5f + next() * (X - 1)) / X, y = (0.5f + next() * (Y - 1)) / Y,
                    z = (0.5f + next() * (Z - 1)) / Z;
        // Texel coordinates 0.5 + r·(N − 1) stay within [0.5, N − 0.5), so every neighbour a
        // linear fetch needs lies inside the volume.
        const float a = devTex3D<float>(clamp.tex, x, y, z);
        ASSERT_EQ(devTex3D<float>(mirror.tex, x, y, z), a) << x << " " << y << " " << z;
        ASSERT_EQ(devTex3D<float>(border.tex, x, y, z), a) << x << " " << y << " " << z;
        // A float4 texture fetched as float returns channel x, which holds v.
        ASSERT_EQ(devTex3D<float>(four.tex, x, y, z), a);
        ASSERT_EQ(devTex3D<float4>(four.tex, x, y, z).x, a);
        // A tolerance is used because 16-bit texels are blended before they are scaled.
        ASSERT_NEAR(devTex3D<float>(shorts.tex, x, y, z), a, 1e-6f);
    }
}

// Each case first asserts, through the texture's flags, that the inline path was chosen, so the
// comparison does not just test the general path against itself.
TEST(DeviceTexture, InlineFastPathsReturnWhatTheGeneralPathReturns) {
    // The kinds kernels read in their inner loops are fetched inline; each must give
    // the bits that the out-of-line path (the per-axis code every other kind uses)
    // gives, everywhere: texel centres, between texels, outside [0, 1] and for
    // coordinates that are not finite.
    unsigned seed = 7;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    std::vector<float> coords{0.0f, 1.0f, 0.9999999f, -1.0e-9f, 0.5f, 1.5f, -0.25f, -7.75f, 1.0e30f, -1.0e30f,
                              __builtin_inff(), -__builtin_inff(), __builtin_nanf("")};
    // 400 random coordinates in [−3, 4) add points between texels and several periods outside the
    // unit range.
    for (int i = 0; i < 400; ++i) coords.push_back(-3.0f + 7.0f * next());
    for (int k = 0; k < 6; ++k) coords.push_back((k + 0.5f) / 6.0f);  // texel centres of a 6-wide axis

    // Comparing raw bits makes NaN results equal to themselves and tells −0 from +0, which float
    // == would not.
    auto bitsOf = [](float v) { return std::bit_cast<uint32_t>(v); };
    auto sameBits4 = [&](const float4& a, const float4& b) {
        return bitsOf(a.x) == bitsOf(b.x) && bitsOf(a.y) == bitsOf(b.y) && bitsOf(a.z) == bitsOf(b.z) &&
               bitsOf(a.w) == bitsOf(b.w);
    };
    const size_t X = 6, Y = 5, Z = 4;
    std::vector<float> table(128);
    std::vector<float4> table4(128), image(X * Y), volume4(X * Y * Z);
    std::vector<short> s16(X * Y * Z);
    std::vector<unsigned short> u16(X * Y * Z);
    for (size_t i = 0; i < 128; ++i) {
        table[i] = next() * 3.0f - 1.0f;
        table4[i] = float4{next(), next() * 10.0f, -next(), next()};
    }
    for (float4& v : image) v = float4{next(), next() * 100.0f, -next(), next()};
    for (float4& v : volume4) v = float4{next(), next() * 100.0f, -next(), next()};
    for (size_t i = 0; i < s16.size(); ++i) {
        s16[i] = static_cast<short>((i * 7919) % 65536 - 32768);  // reaches −32768, which reads as −1
        u16[i] = static_cast<unsigned short>((i * 104729) % 65536);
    }
    // Sets one texel to −32768 so the clamp to −1 is exercised in this small volume.
    s16[3] = -32768;

    struct Case {
        const char* name;
        DevAddressMode u, v;
    };
    const DevAddressMode C = DevAddressMode::Clamp, W = DevAddressMode::Wrap, M = DevAddressMode::Mirror;
    // Linear filtering with the given read mode. The third axis reuses u's mode.
    auto desc2 = [](DevAddressMode u, DevAddressMode v, DevReadMode read = DevReadMode::ElementType) {
        DevTextureDesc d = makeDesc(DevAddressMode::Clamp, DevFilterMode::Linear, true, read);
        d.addressMode[0] = u;
        d.addressMode[1] = v;
        d.addressMode[2] = u;
        return d;
    };

    {  // 1-D tables, float and float4, read as float and float4
        Texture t1, t4;
        makeTexture(t1, table, 128, 0, 0, desc2(C, C));
        makeTexture(t4, table4, 128, 0, 0, desc2(C, C));
        // These flags show the inline 1-D fetch was selected for both the scalar and the float4
        // texture.
        ASSERT_TRUE(t1.tex->linear1D && t4.tex->linear1D && t4.tex->linear1DVector);
        for (float u : coords) {
            ASSERT_EQ(bitsOf(devTex1D<float>(t1.tex, u)), bitsOf(devTexFetchScalar(t1.tex, 1, u, 0, 0))) << u;
            ASSERT_EQ(bitsOf(devTex1D<float>(t4.tex, u)), bitsOf(devTexFetchScalar(t4.tex, 1, u, 0, 0))) << u;
            ASSERT_TRUE(sameBits4(devTex1D<float4>(t4.tex, u), devTexFetchVector(t4.tex, 1, u, 0, 0))) << u;
        }
    }
    {  // float volumes, and 16-bit volumes read as normalised floats, signed and unsigned
        std::vector<float> f32(X * Y * Z);
        for (float& v : f32) v = next() * 4000.0f - 1000.0f;
        Texture tf, ts, tu;
        makeTexture(tf, f32, X, Y, Z, desc2(C, C));
        makeTexture(ts, s16, X, Y, Z, desc2(C, C, DevReadMode::NormalizedFloat));
        makeTexture(tu, u16, X, Y, Z, desc2(C, C, DevReadMode::NormalizedFloat));
        ASSERT_TRUE(tf.tex->clampLinear && ts.tex->clampLinearShort && tu.tex->clampLinearShort);
        // Coordinates are taken in threes. z comes from about a third of the list further on, so
        // x, y and z do not move together.
        for (size_t i = 0; i + 2 < coords.size(); i += 3) {
            const float x = coords[i], y = coords[i + 1], z = coords[(i + 2 * coords.size() / 3) % coords.size()];
            for (const Texture* t : {&tf, &ts, &tu})
                ASSERT_EQ(bitsOf(devTex3D<float>(t->tex, x, y, z)), bitsOf(devTexFetchScalar(t->tex, 3, x, y, z)))
                    << x << " " << y << " " << z;
        }
    }
    // float4 images and volumes in every address-mode pairing but Border
    for (const Case& c : {Case{"clamp/clamp", C, C}, Case{"wrap/mirror", W, M}, Case{"wrap/wrap", W, W},
                          Case{"mirror/clamp", M, C}, Case{"clamp/wrap", C, W}}) {
        Texture t2, t3;
        makeTexture(t2, image, X, Y, 0, desc2(c.u, c.v));
        makeTexture(t3, volume4, X, Y, Z, desc2(c.u, c.v));
        // The vector fast path must be selected for every pairing in the list.
        ASSERT_TRUE(t2.tex->linearVector && t3.tex->linearVector) << c.name;
        for (size_t i = 0; i + 1 < coords.size(); ++i) {
            // y walks the list backwards and z uses stride 7, which mixes special and random
            // values across the axes.
            const float x = coords[i], y = coords[coords.size() - 1 - i], z = coords[(i * 7) % coords.size()];
            ASSERT_TRUE(sameBits4(devTex2D<float4>(t2.tex, x, y), devTexFetchVector(t2.tex, 2, x, y, 0)))
                << c.name << " " << x << " " << y;
            ASSERT_TRUE(sameBits4(devTex3D<float4>(t3.tex, x, y, z), devTexFetchVector(t3.tex, 3, x, y, z)))
                << c.name << " " << x << " " << y << " " << z;
        }
    }
}

// Each case builds a 7 × 5 × 6 volume and compares every lane of devTex3Dx4 with devTex3D<float>,
// bit for bit.
TEST(DeviceTexture, FourFetchesAtOnceReturnWhatSingleFetchesReturn) {
    // devTex3Dx4 must give, lane by lane, the bits of devTex3D<float> at that lane's
    // point: for the volume kinds it fetches on its own path (float and 16-bit
    // normalised, Clamp), for every other kind through the single fetch. Points are
    // mixed across lanes so that each lane sees texel centres, the borders, points
    // outside [0, 1] and coordinates that are not finite next to ordinary ones.
    unsigned seed = 11;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    auto bitsOf = [](float v) { return std::bit_cast<uint32_t>(v); };
    const size_t X = 7, Y = 5, Z = 6;
    std::vector<float> f32(X * Y * Z);
    std::vector<short> s16(X * Y * Z);
    std::vector<unsigned short> u16(X * Y * Z);
    std::vector<unsigned char> u8(X * Y * Z);
    for (size_t i = 0; i < f32.size(); ++i) {
        f32[i] = next() * 4000.0f - 1000.0f;
        s16[i] = static_cast<short>((i * 7919) % 65536 - 32768);
        u16[i] = static_cast<unsigned short>((i * 104729) % 65536);
        u8[i] = static_cast<unsigned char>((i * 31) % 256);
    }
    s16[5] = -32768;  // reads as −1

    std::vector<float> special{0.0f, 1.0f, 0.9999999f, -1.0e-9f, 1.0000001f, 0.5f, -0.25f, 1.75f, 1.0e30f, -1.0e30f,
                               __builtin_inff(), -__builtin_inff(), __builtin_nanf("")};
    // Adding the x texel centres puts exact-centre fetches among the special values.
    for (size_t k = 0; k < 7; ++k) special.push_back((k + 0.5f) / 7.0f);  // texel centres of the x axis
    std::vector<float3> points;
    for (size_t i = 0; i < special.size(); ++i)
        for (size_t j = 0; j < special.size(); j += 3)
            points.push_back(float3{special[i], special[j], special[(i + j) % special.size()]});
    // 600 random points in [−0.1, 1.1) on each axis, mostly inside the texture with a margin
    // outside.
    for (int i = 0; i < 600; ++i) points.push_back(float3{next() * 1.2f - 0.1f, next() * 1.2f - 0.1f, next() * 1.2f - 0.1f});

    const DevAddressMode C = DevAddressMode::Clamp, W = DevAddressMode::Wrap, M = DevAddressMode::Mirror,
                         B = DevAddressMode::Border;
    struct Case {
        const char* name;
        int type;  // 0 float, 1 short, 2 unsigned short, 3 unsigned char
        DevAddressMode mode;
        DevFilterMode filter;
        bool ownPath;  // one of the volume kinds devTex3Dx4 fetches itself
    };
    const DevFilterMode L = DevFilterMode::Linear, P = DevFilterMode::Point;
    const Case cases[] = {
        {"float clamp linear", 0, C, L, true},  {"short clamp linear", 1, C, L, true},
        {"ushort clamp linear", 2, C, L, true}, {"float wrap linear", 0, W, L, false},
        {"float mirror linear", 0, M, L, false}, {"float border linear", 0, B, L, false},
        {"float clamp point", 0, C, P, false},  {"uchar clamp linear", 3, C, L, false},
        {"short wrap linear", 1, W, L, false},
    };
    for (const Case& c : cases) {
        Texture t;
        // Only float is read as ElementType. The integer kinds must be NormalizedFloat, since
        // linear filtering of integers is accepted only in that mode.
        const DevReadMode read = c.type == 0 ? DevReadMode::ElementType : DevReadMode::NormalizedFloat;
        const DevTextureDesc desc = makeDesc(c.mode, c.filter, true, read);
        if (c.type == 0) makeTexture(t, f32, X, Y, Z, desc);
        if (c.type == 1) makeTexture(t, s16, X, Y, Z, desc);
        if (c.type == 2) makeTexture(t, u16, X, Y, Z, desc);
        if (c.type == 3) makeTexture(t, u8, X, Y, Z, desc);
        // The texture's flags must agree with ownPath. Otherwise the expected path split between
        // the own fetch and the single fetch would not be what the test exercises.
        ASSERT_EQ(t.tex->clampLinear || t.tex->clampLinearShort, c.ownPath) << c.name;
        for (size_t i = 0; i < points.size(); ++i) {
            // lane k takes point i + k·(a stride that mixes the special points)
            float3 p[4];
            // Lane k takes point i + 37k, wrapping around, so each group of four mixes different
            // parts of the point list.
            for (size_t k = 0; k < 4; ++k) p[k] = points[(i + k * 37) % points.size()];
            const float4 v = devTex3Dx4(t.tex, float4{p[0].x, p[1].x, p[2].x, p[3].x},
                                        float4{p[0].y, p[1].y, p[2].y, p[3].y}, float4{p[0].z, p[1].z, p[2].z, p[3].z});
            // The float4 result is unpacked into lanes so it can be checked in the same loop as
            // the four single fetches.
            const float lanes[4] = {v.x, v.y, v.z, v.w};
            for (size_t k = 0; k < 4; ++k)
                ASSERT_EQ(bitsOf(lanes[k]), bitsOf(devTex3D<float>(t.tex, p[k].x, p[k].y, p[k].z)))
                    << c.name << ", lane " << k << " at " << p[k].x << " " << p[k].y << " " << p[k].z;
        }
    }
    // No texture: zeros, as the single fetch gives.
    const float4 none = devTex3Dx4(nullptr, float4{0.5f, 0.5f, 0.5f, 0.5f}, float4{0.5f, 0.5f, 0.5f, 0.5f},
                                   float4{0.5f, 0.5f, 0.5f, 0.5f});
    // A null texture gives zeros in all four lanes.
    expectFloat4Eq(none, float4{0.0f, 0.0f, 0.0f, 0.0f});
}
