// Seeds of the fuzz targets, made at run time. Real files are small where they
// can be (a fuzzer spends its time in the first kilobytes of a file): the real
// DICOM series contribute their first files whole and a 32 x 32 crop of each in
// the transfer syntaxes the reader meets (explicit and implicit VR, big endian,
// deflated, JPEG lossless, RLE, JPEG-LS); the environment maps contribute 64 x 32
// crops written as EXR in every compression, as Radiance files, PNGs and JPEGs;
// the raw volumes contribute crops and ".info" descriptions. The transfer-function
// and scene documents come from the project's own writers.
#include <gdcmFile.h>
#include <gdcmFileMetaInformation.h>
#include <gdcmImage.h>
#include <gdcmImageChangeTransferSyntax.h>
#include <gdcmImageReader.h>
#include <gdcmImageWriter.h>
#include <gdcmReader.h>
#include <gdcmSequenceOfFragments.h>
#include <gdcmWriter.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfTiledOutputFile.h>
#include <stb/stb_image_write.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "FuzzSupport.h"
#include "MorvaneAlgorithm/DataMapper/DataMapperPreset.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/ImageFiles.h"
#include "MorvaneAlgorithm/Utility/Log.h"

namespace MorvaneFuzz {
namespace {


// An unreadable or missing file yields an empty string, which MakeSeeds later drops as a seed.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Bytes a writer put into a scratch file.
std::string takeScratch(const std::string& path) {
    std::string bytes = readFile(path);
    std::error_code error;
    // Removing the file lets the next writer reuse the same scratch name; a failed removal is
    // ignored through `error`.
    std::filesystem::remove(path, error);
    return bytes;
}

// ---- DICOM ----

// The file's image cropped to its central 32 x 32 pixels and written with `syntax`.
std::string croppedDicom(const std::string& path, gdcm::TransferSyntax::TSType syntax) {
    gdcm::ImageReader reader;
    reader.SetFileName(path.c_str());
    if (!reader.Read()) return {};
    gdcm::Image& image = reader.GetImage();
    // The whole pixel buffer is decoded, whatever the source syntax, so the crop below works on
    // uncompressed pixels.
    std::vector<char> pixels(image.GetBufferLength());
    if (!image.GetBuffer(pixels.data())) return {};
    const unsigned columns = image.GetDimension(0), rows = image.GetDimension(1);
    const unsigned pixelBytes = image.GetPixelFormat().GetPixelSize();
    constexpr unsigned kSide = 32;
    // Images narrower or shorter than 32 pixels give no crop, and the caller skips the empty
    // result.
    if (columns < kSide || rows < kSide) return {};
    std::vector<char> crop(size_t{kSide} * kSide * pixelBytes);
    for (unsigned y = 0; y < kSide; ++y) {
        // Offset of row y of the centred window. For a 512 x 512 image of 2-byte pixels it is row
        // 240 + y from column 240, so from = ((240 + y) * 512 + 240) * 2. For a multi-frame image
        // these offsets stay within the first frame.
        const size_t from = ((rows / 2 - kSide / 2 + y) * size_t{columns} + (columns / 2 - kSide / 2)) * pixelBytes;
        std::memcpy(crop.data() + size_t{y} * kSide * pixelBytes, pixels.data() + from, kSide * pixelBytes);
    }
    // Two dimensions make the result a single 32 x 32 frame. The new pixel element replaces the
    // decoded pixels and is declared explicit VR little endian, so the change step starts from
    // uncompressed data.
    image.SetNumberOfDimensions(2);
    image.SetDimension(0, kSide);
    image.SetDimension(1, kSide);
    gdcm::DataElement pixelData(gdcm::Tag(0x7fe0, 0x0010));
    // OB for one-byte pixels, OW for wider ones, as pixel size is reported in bytes.
    pixelData.SetVR(pixelBytes == 1 ? gdcm::VR::OB : gdcm::VR::OW);
    pixelData.SetByteValue(crop.data(), static_cast<uint32_t>(crop.size()));
    image.SetDataElement(pixelData);
    image.SetTransferSyntax(gdcm::TransferSyntax::ExplicitVRLittleEndian);

    // Deflation applies to the whole data set after writing, not to the image, so for that syntax
    // the image change only produces explicit VR little endian.
    const bool deflate = syntax == gdcm::TransferSyntax::DeflatedExplicitVRLittleEndian;
    gdcm::ImageChangeTransferSyntax change;
    change.SetTransferSyntax(deflate ? gdcm::TransferSyntax::ExplicitVRLittleEndian : syntax);
    change.SetInput(image);
    // A syntax the codec cannot encode, or pixels it rejects, make Change fail and the crop empty.
    if (!change.Change()) return {};
    gdcm::ImageWriter writer;
    // The writer takes the reader's header and data set with the changed image, so the crop keeps
    // the source's other elements.
    writer.SetFile(reader.GetFile());
    writer.SetImage(change.GetOutput());
    std::ostringstream out;
    writer.SetStream(out);
    if (!writer.Write()) return {};
    if (!deflate) return out.str();

    // The same file with its data set deflated.
    const std::string plain = out.str();
    // The written bytes are read back to get a plain data set that a second writer can store under
    // the deflated syntax.
    std::istringstream in(plain);
    gdcm::Reader plainReader;
    plainReader.SetStream(in);
    if (!plainReader.Read()) return {};
    gdcm::File& file = plainReader.GetFile();
    file.GetHeader().SetDataSetTransferSyntax(gdcm::TransferSyntax::DeflatedExplicitVRLittleEndian);
    const char* uid = gdcm::TransferSyntax::GetTSString(gdcm::TransferSyntax::DeflatedExplicitVRLittleEndian);
    std::string value(uid);
    // The UID goes into the meta header's transfer-syntax element padded with a NUL to even
    // length, matching the data-set syntax set just above.
    if (value.size() % 2 != 0) value.push_back('\0');
    gdcm::DataElement ts(gdcm::Tag(0x0002, 0x0010));
    ts.SetVR(gdcm::VR::UI);
    ts.SetByteValue(value.data(), static_cast<uint32_t>(value.size()));
    file.GetHeader().Replace(ts);
    gdcm::Writer deflater;
    deflater.SetFile(file);
    std::ostringstream deflated;
    deflater.SetStream(deflated);
    return deflater.Write() ? deflated.str() : std::string();
}

// An element put into a report: group, element, and its value representation
// followed by its value (for US the decimal number).
struct ReportElement {
    uint16_t group;
    uint16_t element;
    // Two VR letters followed by the value, for example "US12" for the number 12 stored as an
    // unsigned short.
    std::string value;
};

// The file's header as a report (a structured-report object of its own
// series) without pixel data or an image description, with `extra` elements.
std::string reportOf(const std::string& path, const std::vector<ReportElement>& extra) {
    gdcm::Reader reader;
    reader.SetFileName(path.c_str());
    // An unreadable file gives an empty report, which MakeSeeds drops.
    if (!reader.Read()) return {};
    gdcm::DataSet& ds = reader.GetFile().GetDataSet();
    const auto put = [&](uint16_t group, uint16_t element, const std::string& vrAndValue) {
        // The first two characters pick the VR and the rest is the value.
        const gdcm::VR vr = gdcm::VR::GetVRType(vrAndValue.substr(0, 2).c_str());
        std::string value = vrAndValue.substr(2);
        gdcm::DataElement de(gdcm::Tag(group, element));
        de.SetVR(vr);
        if (vr == gdcm::VR::US) {
            // US values are parsed as decimal and stored as two bytes in host order; stoi throws
            // on text that is not a number.
            const uint16_t number = static_cast<uint16_t>(std::stoi(value));
            de.SetByteValue(reinterpret_cast<const char*>(&number), 2);
        } else {
            if (value.size() % 2 != 0) value += vr == gdcm::VR::UI ? '\0' : ' ';
            de.SetByteValue(value.data(), static_cast<uint32_t>(value.size()));
        }
        ds.Replace(de);
    };
    put(0x0008, 0x0016, "UI1.2.840.10008.5.1.4.1.1.88.67");
    put(0x0008, 0x0060, "CSSR");
    put(0x0020, 0x000e, "UI1.2.826.0.1.3680043.9.4245.22");
    // The listed group 0x0028 elements and the pixel data are removed before `extra` is applied.
    // An extra element such as 0x0101 in report_bits_frames is therefore written after the removal
    // and survives.
    for (uint16_t element : {0x0002, 0x0004, 0x0010, 0x0011, 0x0100, 0x0101, 0x0102, 0x0103}) {
        ds.Remove(gdcm::Tag(0x0028, element));
    }
    ds.Remove(gdcm::Tag(0x7fe0, 0x0010));
    for (const ReportElement& e : extra) put(e.group, e.element, e.value);
    // The report is written explicit VR little endian whatever syntax the source file used.
    reader.GetFile().GetHeader().SetDataSetTransferSyntax(gdcm::TransferSyntax::ExplicitVRLittleEndian);
    gdcm::Writer writer;
    writer.SetFile(reader.GetFile());
    std::ostringstream out;
    writer.SetStream(out);
    return writer.Write() ? out.str() : std::string();
}

std::vector<Seed> dicomSeeds(const std::string& shared) {
    std::vector<Seed> seeds;
    const std::pair<const char*, const char*> sources[] = {
        {"mr", "mr_ge_brain_pd/brain_001.dcm"},
        {"ct_jpegll", "ct_vhp_male_head_jpegll/vhm.1123.dcm"},
        {"ct_tilt", "ct_ge_head_tilt/15.dcm"},
    };
    const std::pair<const char*, gdcm::TransferSyntax::TSType> syntaxes[] = {
        {"explicit", gdcm::TransferSyntax::ExplicitVRLittleEndian},
        {"implicit", gdcm::TransferSyntax::ImplicitVRLittleEndian},
        {"big_endian", gdcm::TransferSyntax::ExplicitVRBigEndian},
        {"deflated", gdcm::TransferSyntax::DeflatedExplicitVRLittleEndian},
        {"jpeg_lossless", gdcm::TransferSyntax::JPEGLosslessProcess14_1},
        {"rle", gdcm::TransferSyntax::RLELossless},
        {"jpegls", gdcm::TransferSyntax::JPEGLSLossless},
    };
    // Each source gives its whole file plus one crop per syntax, up to 8 seeds. A syntax that the
    // change or the writer cannot produce returns empty and is skipped, so the three sources give
    // at most 24 seeds before the neighbour and the reports.
    for (const auto& [name, relative] : sources) {
        const std::string path = shared + "/" + relative;
        // The whole file is pushed even when it is unreadable; MakeSeeds removes it if it is
        // empty.
        seeds.push_back({std::string(name) + "_whole.dcm", readFile(path)});
        for (const auto& [syntaxName, syntax] : syntaxes) {
            std::string bytes = croppedDicom(path, syntax);
            if (!bytes.empty()) seeds.push_back({std::string(name) + "_" + syntaxName + ".dcm", std::move(bytes)});
        }
    }
    // The good slice's neighbour in its series, so that the pair is a stack.
    seeds.push_back({"neighbour.dcm", GoodDicomSlice(2.0, 60)});
    // Reports without pixel data, one with the pixel-module elements of no image
    // (Bits Stored without Bits Allocated) and a frame count of no file.
    seeds.push_back({"report.dcm", reportOf(shared + "/ct_ge_head_tilt/15.dcm", {})});
    // The extra elements are put in order after the removals, so this report carries 0x0101 while
    // 0x0100 stays removed.
    seeds.push_back({"report_bits_frames.dcm", reportOf(shared + "/ct_ge_head_tilt/15.dcm",
                                                        {{0x0028, 0x0101, "US12"}, {0x0028, 0x0008, "IS2000000000"}})});
    return seeds;
}

// The lossless JPEG streams of the CT: a whole slice and the 32 x 32 crops of the
// CT and the MR, as the DICOM seeds hold them.
std::vector<Seed> jpegLosslessSeeds(const std::string& shared) {
    std::vector<Seed> seeds;
    // Returns the first encapsulated fragment's bytes, or an empty string when the file does not
    // read or its pixel data is not fragmented, as for native syntaxes.
    const auto firstFragment = [](const std::string& dicom) {
        std::istringstream in(dicom);
        gdcm::ImageReader reader;
        reader.SetStream(in);
        if (!reader.Read()) return std::string();
        const gdcm::SequenceOfFragments* fragments = reader.GetImage().GetDataElement().GetSequenceOfFragments();
        if (fragments == nullptr || fragments->GetNumberOfFragments() == 0) return std::string();
        const gdcm::ByteValue* bytes = fragments->GetFragment(0).GetByteValue();
        return bytes == nullptr ? std::string() : std::string(bytes->GetPointer(), bytes->GetLength());
    };
    seeds.push_back({"ct_slice.jpg", firstFragment(readFile(shared + "/ct_vhp_male_head_jpegll/vhm.1123.dcm"))});
    // Rebuilds all DICOM seeds and keeps those whose name contains _jpeg_lossless. substr drops
    // the four-character .dcm, so mr_jpeg_lossless.dcm becomes mr_jpeg_lossless.jpg.
    for (const Seed& dicom : dicomSeeds(shared)) {
        if (dicom.name.find("_jpeg_lossless") != std::string::npos) {
            seeds.push_back({dicom.name.substr(0, dicom.name.size() - 4) + ".jpg", firstFragment(dicom.bytes)});
        }
    }
    return seeds;
}

// ---- Images ----

// A 64 x 32 crop of a real environment map, as loaded (linear floats).
std::vector<float4> mapCrop(const std::string& path) {
    unsigned w = 0, h = 0;
    // A null result from an unreadable map gives an empty crop, which each image seed maker treats
    // as no crop seeds.
    std::unique_ptr<float4[]> map = MorvaneAlgorithm::LoadExrImageRGBA32F(path, w, h, 64, 32);
    if (!map) return {};
    // The copy is sized by the w and h the loader reports.
    return std::vector<float4>(map.get(), map.get() + size_t{w} * h);
}

std::vector<float> rgbOf(const std::vector<float4>& pixels) {
    std::vector<float> rgb;
    // Interleaves R, G and B per pixel and drops the fourth component, the layout the stb writers
    // take for three channels.
    for (const float4& p : pixels) rgb.insert(rgb.end(), {p.x, p.y, p.z});
    return rgb;
}

// Tone-mapped bytes with `channels` channels (grey is the mean, alpha a gradient).
std::vector<unsigned char> bytesOf(const std::vector<float4>& pixels, int channels) {
    auto byte = [](float v) {
        v = v > 0.0f ? v : 0.0f;  // DWA compression leaves tiny negative values
        // v / (1 + v) maps 0..infinity into 0..1, so v = 1 gives byte 127 and v = 3 gives 191.
        return static_cast<unsigned char>(255.0f * (v / (1.0f + v)));
    };
    std::vector<unsigned char> out;
    for (size_t i = 0; i < pixels.size(); ++i) {
        const float4& p = pixels[i];
        // Alpha rises with the pixel index over the whole image: with 2048 pixels, pixel 1024 gets
        // 1024 * 255 / 2048 = 127.
        const unsigned char alpha = static_cast<unsigned char>(i * 255 / pixels.size());
        // Layouts: 1 channel is grey, 2 is grey and alpha, 3 is RGB and 4 is RGB and alpha.
        if (channels <= 2) out.push_back(byte((p.x + p.y + p.z) / 3.0f));
        if (channels == 2) out.push_back(alpha);
        if (channels >= 3) out.insert(out.end(), {byte(p.x), byte(p.y), byte(p.z)});
        if (channels == 4) out.push_back(alpha);
    }
    return out;
}

// Write callback for the stb *_to_func writers. `context` is the std::string the caller passed,
// and each chunk is appended to it.
void appendTo(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

std::vector<Seed> exrSeeds(const std::string& shared) {
    std::vector<Seed> seeds{{"sunset_whole.exr", readFile(shared + "/envmaps/blender_sunset.exr")}};
    const std::vector<float4> crop = mapCrop(shared + "/envmaps/blender_sunset.exr");
    // Without a crop only the whole file is returned, and it is empty if the map is missing.
    if (crop.empty()) return seeds;
    const int w = 64, h = 32;
    const std::pair<const char*, Imf::Compression> compressions[] = {
        {"none", Imf::NO_COMPRESSION}, {"rle", Imf::RLE_COMPRESSION},     {"zips", Imf::ZIPS_COMPRESSION},
        {"zip", Imf::ZIP_COMPRESSION}, {"piz", Imf::PIZ_COMPRESSION},     {"pxr24", Imf::PXR24_COMPRESSION},
        {"b44", Imf::B44_COMPRESSION}, {"dwaa", Imf::DWAA_COMPRESSION}, {"dwab", Imf::DWAB_COMPRESSION},
    };
    // An OpenEXR slice reads one float per pixel with a row stride of w floats, so the RGBA pixels
    // are split into four separate planes.
    std::vector<float> planes[4];
    for (const float4& p : crop) {
        planes[0].push_back(p.x);
        planes[1].push_back(p.y);
        planes[2].push_back(p.z);
        planes[3].push_back(p.w);
    }
    const char* names[4] = {"R", "G", "B", "A"};
    for (const auto& [name, compression] : compressions) {
        // Every compression is written to the same scratch path; takeScratch reads and deletes the
        // file before the next pass.
        const std::string path = ScratchFolder() + "/seed.exr";
        try {
            Imf::Header header(w, h, 1.0f, Imath::V2f(0, 0), 1.0f, Imf::INCREASING_Y, compression);
            Imf::FrameBuffer frame;
            for (int c = 0; c < 4; ++c) {
                header.channels().insert(names[c], Imf::Channel(Imf::FLOAT));
                frame.insert(names[c], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(planes[c].data()),
                                                  sizeof(float), sizeof(float) * w));
            }
            Imf::OutputFile file(path.c_str(), header);
            file.setFrameBuffer(frame);
            file.writePixels(h);
        } catch (const std::exception&) {
            // A compression the library rejects or cannot write is skipped, and the loop goes on
            // with the next one.
            continue;
        }
        seeds.push_back({std::string("sunset_") + name + ".exr", takeScratch(path)});
    }
    // A tiled file with a data window that does not start at the origin.
    const std::string path = ScratchFolder() + "/seed.exr";
    bool written = false;
    try {
        // The data window runs from (3, 2) to (66, 33): the same 64 x 32 size, at an offset.
        const Imath::Box2i window(Imath::V2i(3, 2), Imath::V2i(3 + w - 1, 2 + h - 1));
        Imf::Header header(window, window);
        header.setTileDescription(Imf::TileDescription(16, 16, Imf::ONE_LEVEL));
        Imf::FrameBuffer frame;
        // The slice base is moved back by 3 + 2w floats so that the window's first pixel (3, 2)
        // lands on planes[0][0]. The slice addresses base + (x + y * w) * 4 bytes, which at x = 3,
        // y = 2 is the plane's start.
        char* base = reinterpret_cast<char*>(planes[0].data()) - (3 + 2 * w) * sizeof(float);
        // A single channel, Y, filled from the red plane.
        header.channels().insert("Y", Imf::Channel(Imf::FLOAT));
        frame.insert("Y", Imf::Slice(Imf::FLOAT, base, sizeof(float), sizeof(float) * w));
        Imf::TiledOutputFile file(path.c_str(), header);
        file.setFrameBuffer(frame);
        // Writes every tile of level 0; 16 x 16 tiles over 64 x 32 pixels give 4 x 2 tiles.
        file.writeTiles(0, file.numXTiles(0) - 1, 0, file.numYTiles(0) - 1, 0);
        written = true;
    } catch (const std::exception&) {
    }
    // The file is taken only after the whole write succeeded, since a throw can leave a partial
    // file behind.
    if (written) seeds.push_back({"sunset_tiled.exr", takeScratch(path)});
    return seeds;
}

std::vector<Seed> hdrSeeds(const std::string& shared) {
    std::vector<Seed> seeds;
    // The city map supplies the Radiance seeds; the sunset map supplies the EXR, PNG and JPEG
    // seeds.
    const std::vector<float4> crop = mapCrop(shared + "/envmaps/blender_city.exr");
    if (crop.empty()) return seeds;
    const std::vector<float> rgb = rgbOf(crop);
    std::string rle, flat;
    stbi_write_hdr_to_func(appendTo, &rle, 64, 32, 3, rgb.data());  // run-length scan lines
    std::vector<float> narrow;
    // Copies the first 7 pixels (21 floats) of each 64-pixel row, giving a 7 x 32 image.
    for (int y = 0; y < 32; ++y) narrow.insert(narrow.end(), rgb.begin() + y * 64 * 3, rgb.begin() + y * 64 * 3 + 7 * 3);
    stbi_write_hdr_to_func(appendTo, &flat, 7, 32, 3, narrow.data());  // too narrow to run-length encode
    seeds.push_back({"city_rle.hdr", rle});
    seeds.push_back({"city_flat.hdr", flat});
    // The real map's header and first scan lines.
    seeds.push_back({"venice_head.hdr", readFile(shared + "/envmaps/venice_sunset_1k.hdr").substr(0, 16384)});
    return seeds;
}

std::vector<Seed> pngSeeds(const std::string& shared) {
    std::vector<Seed> seeds;
    const std::vector<float4> crop = mapCrop(shared + "/envmaps/blender_sunset.exr");
    if (crop.empty()) return seeds;
    // One PNG for each channel count from 1 to 4, each tone-mapped by bytesOf into that layout.
    for (int channels = 1; channels <= 4; ++channels) {
        const std::vector<unsigned char> bytes = bytesOf(crop, channels);
        std::string png;
        // The row stride is 64 * channels bytes, the tightly packed rows that bytesOf returns.
        stbi_write_png_to_func(appendTo, &png, 64, 32, channels, bytes.data(), 64 * channels);
        seeds.push_back({"sunset_" + std::to_string(channels) + ".png", png});
    }
    return seeds;
}

// A progressive JPEG with restart markers, which stb_image_write cannot make.
std::string progressiveJpeg(const std::vector<unsigned char>& rgb, int w, int h) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // jpeg_mem_dest allocates the output buffer and fills in buffer and size when compression
    // finishes; the buffer is released with free after it is copied.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(w);
    info.image_height = static_cast<JDIMENSION>(h);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 80, TRUE);
    // This is called after jpeg_set_defaults, which would otherwise reset the progressive scan
    // script.
    jpeg_simple_progression(&info);
    // Puts a restart marker after every row of MCUs.
    info.restart_in_rows = 1;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // Feeds one packed RGB row at a time; next_scanline advances with each write.
        JSAMPROW row = const_cast<unsigned char*>(rgb.data() + size_t{info.next_scanline} * w * 3);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    free(buffer);
    return out;
}

std::vector<Seed> jpegSeeds(const std::string& shared) {
    std::vector<Seed> seeds;
    const std::vector<float4> crop = mapCrop(shared + "/envmaps/blender_sunset.exr");
    if (crop.empty()) return seeds;
    const std::vector<unsigned char> rgb = bytesOf(crop, 3);
    const std::vector<unsigned char> grey = bytesOf(crop, 1);
    std::string high, low, mono;
    stbi_write_jpg_to_func(appendTo, &high, 64, 32, 3, rgb.data(), 95);  // full-resolution chroma
    stbi_write_jpg_to_func(appendTo, &low, 64, 32, 3, rgb.data(), 40);   // subsampled chroma
    stbi_write_jpg_to_func(appendTo, &mono, 64, 32, 1, grey.data(), 80);
    seeds.push_back({"sunset_q95.jpg", high});
    seeds.push_back({"sunset_q40.jpg", low});
    seeds.push_back({"sunset_grey.jpg", mono});
    seeds.push_back({"sunset_progressive.jpg", progressiveJpeg(rgb, 64, 32)});
    return seeds;
}

// ---- Volumes ----

std::string littleEndianHeader(unsigned x, unsigned y, unsigned z, int format) {
    // Four bytes: each extent minus one, then the format code. A 16 x 16 x 4 short volume
    // therefore has header bytes 15, 15, 3, 3.
    return std::string{char(x - 1), char(y - 1), char(z - 1), char(format)};
}

// A box of X x Y x Z elements of `element` bytes from a raw volume of the given size.
std::string rawCrop(const std::string& bytes, unsigned sx, unsigned sy, unsigned element, unsigned x0, unsigned y0,
                    unsigned z0, unsigned X, unsigned Y, unsigned Z) {
    std::string out;
    for (unsigned z = 0; z < Z; ++z) {
        for (unsigned y = 0; y < Y; ++y) {
            // Offset of the row at (y0 + y, z0 + z) from column x0. For headsq (64 x 64, 2-byte
            // elements) with z = 0 and y = 0 it is ((44 * 64 + 24) * 64 + 24) * 2 = 363568.
            const size_t from = ((size_t{z0 + z} * sy + (y0 + y)) * sx + x0) * element;
            // A row that would run past the end is left out, so a short or missing file gives a
            // shorter or empty crop behind the header.
            if (from + size_t{X} * element <= bytes.size()) out += bytes.substr(from, size_t{X} * element);
        }
    }
    return out;
}

std::vector<Seed> rawSeeds(const std::string& shared) {
    const std::string headsq = readFile(shared + "/raw_vtk_headsq/headsq_64x64x93_int16le.raw");
    // Both full crops hold 2048 bytes after the 4-byte header (16 * 16 * 4 * 2 and 16 * 16 * 8 *
    // 1). The _cut seed's header still claims 4 slices but carries only 2.
    const std::string headmr = readFile(shared + "/raw_vtk_headmr/HeadMRVolume.raw");
    // DataFormat codes: UChar 0, Short 3.
    return {
        {"headsq_short.bin", littleEndianHeader(16, 16, 4, 3) + rawCrop(headsq, 64, 64, 2, 24, 24, 44, 16, 16, 4)},
        {"headmr_uchar.bin", littleEndianHeader(16, 16, 8, 0) + rawCrop(headmr, 48, 62, 1, 16, 24, 16, 16, 16, 8)},
        {"headsq_short_cut.bin", littleEndianHeader(16, 16, 4, 3) + rawCrop(headsq, 64, 64, 2, 24, 24, 44, 16, 16, 2)},
    };
}

// The shared folder is not read: the descriptions are fixed text, one with CRLF line ends and
// mixed-case keys.
std::vector<Seed> infoSeeds(const std::string&) {
    // The raw volumes of the shared data as their descriptions would give them,
    // pointed at the 4 KiB "volume.raw" the target puts beside the description.
    return {
        {"headsq.info", "resolution 16 16 4\nspacing 3.2 3.2 1.5\ndataformat short\ndata volume.raw\n"},
        {"headmr.info",
         "Resolution 16 16 16\r\nSpacing 4 4 4\r\nDataFormat uchar\r\nData volume.raw\r\n"
         "dataInterpolation TriLinear\r\n"},
        {"headmr_mask.info",
         "resolution 16 16 8\nspacing 4 4 4\nintensityformat uchar\nintensity volume.raw\nmaskformat uchar\n"
         "mask volume.raw\nmaskInterpolation Nearest\n"},
        {"headsq_real.info", "resolution 64 64 93\nspacing 3.2 3.2 1.5\ndataformat short\ndata volume.raw\n"},
    };
}

// ---- Documents ----

MorvaneAlgorithm::DataMapperPreset sampleMapper() {
    MorvaneAlgorithm::DataMapperPreset mapper;
    // Adds intensity, gradient-magnitude and Mask1 transfer functions as GetOrAdd makes them.
    mapper.m_CltfManagerPreset.GetOrAddIntensitySLTF();
    mapper.m_CltfManagerPreset.GetOrAddGradientMagnitudeSLTF();
    mapper.m_CltfManagerPreset.GetOrAddMask1SLTF();
    return mapper;
}

std::vector<Seed> tfTextSeeds(const std::string&) {
    // Both text seeds reuse this scratch path; takeScratch reads and removes the file after each
    // save, and a failed save adds no seed.
    const std::string path = ScratchFolder() + "/seed.txt";
    std::vector<Seed> seeds;
    if (sampleMapper().SaveToTextFile(path)) seeds.push_back({"mapper.txt", takeScratch(path)});
    MorvaneAlgorithm::DataMapperPreset single;
    single.m_CltfManagerPreset.GetOrAddIntensitySLTF();
    if (single.SaveToTextFile(path)) seeds.push_back({"intensity.txt", takeScratch(path)});
    return seeds;
}

std::vector<Seed> tfJsonSeeds(const std::string&) {
    const std::string path = ScratchFolder() + "/seed.json";
    std::vector<Seed> seeds;
    if (sampleMapper().SaveToJsonFile(path)) seeds.push_back({"mapper.json", takeScratch(path)});
    // The manager alone, copied out of a fresh sample mapper, is saved as its own JSON document.
    MorvaneAlgorithm::CltfManagerPreset manager = sampleMapper().m_CltfManagerPreset;
    if (manager.SaveToJsonFile(path)) seeds.push_back({"manager.json", takeScratch(path)});
    return seeds;
}

std::vector<Seed> sceneJsonSeeds(const std::string& shared) {
    // A scene of the real CT and environment map, as a user writes it, and as the
    // writer saves it back.
    const std::string document =
        R"({"Camera": {"Fov": 30.0, "translate": "0.000000,0.000000,-400.000000"},
 "Film": {"Resolution": {"width": 512, "height": 512}},
 "Visualizer": {"VisualizerType": "NullScattering", "device": "GPU"},
 "MedicalVolumeData": {"DataFiles": [{"volumeType": "Intensity", "fileType": "dcms", "pathType": "Absolute",
   "fileDir": ")" + shared + R"(/ct_vhp_male_head_jpegll", "interpolation": "TriLinear"}],
   "IntensityClamp": {"min": -1000.0, "max": 2000.0}},
 "HdrEnvironmentLight": {"EnvironmentLightType": {"samplingType": "SphericalSampling", "illuminMode": "Map",
   "backgroundMode": "Map", "usingIllumin": "On"},
   "EnvironmentLightFile": {"lightPathType": "Absolute", "filePath": ")" + shared +
        R"(/envmaps/venice_sunset_1k.hdr", "weight": "equation"}},
 "DataMapper": {"DataMapperMode": "DM_Mode_CLTF", "SDF_type": "KroesScattering", "SLTFs": []}})";
    // The user-written document is always a seed; the writer's form is added below only if the
    // round trip succeeds.
    std::vector<Seed> seeds{{"ct_scene.json", document}};
    const std::string path = ScratchFolder() + "/seed_scene.json";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // LoadFromJsonFile reads it.
    std::ofstream(path) << document;
    MorvaneAlgorithm::ScenePreset scene;
    // A load followed by a save gives the writer's form of the same scene; the saved seed exists
    // only when both calls succeed.
    if (scene.LoadFromJsonFile(path, "") && scene.SaveToJsonFile(path, "")) {
        seeds.push_back({"ct_scene_saved.json", takeScratch(path)});
    }
    return seeds;
}

// Scene XML inputs are up to four documents joined by NUL bytes: the scene,
// "geometry.xml", "datamapper.xml" and the path preset (see fuzz_scene_xml.cpp).
std::string joinDocuments(std::initializer_list<std::string> documents) {
    std::string joined;
    for (const std::string& document : documents) {
        // A separator goes in only once `joined` is non-empty, so empty documents after a
        // non-empty first one keep their places: {a, "", "", d} gives a\0\0\0d.
        if (!joined.empty()) joined.push_back('\0');
        joined += document;
    }
    return joined;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that contains `from` is not
    // matched again; replacing "a" with "aa" in "aa" gives "aaaa".
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::vector<Seed> sceneXmlSeeds(const std::string& shared) {
    // MORVANE_SOURCE_DIR is defined by the build, so these documents come from the source tree; a
    // missing file reads as empty.
    const std::string resources = std::string(MORVANE_SOURCE_DIR) + "/Resources";
    std::vector<Seed> seeds;
    // The program's quick-start scenes, each a scene document naming its geometry
    // and data-mapper documents, and the example scenes, all inline.
    // Their demo files (generated by the build) are replaced with shared ones, so
    // that the scenes load.
    const auto withSharedFiles = [&shared](std::string document) {
        // Only these two exact attribute strings are swapped, so any other demo path in a document
        // stays as it is.
        document = replaceAll(document, R"(pathType="Demo" filePath="SceneGeometry-Demo/EnvironmentLight/PaperMillE2000.hdr")",
                              R"(pathType="Absolute" filePath=")" + shared + R"(/envmaps/venice_sunset_1k.hdr")");
        return replaceAll(document, R"(pathType="Demo" filePath="SceneGeometry-Demo/Volume/DemoHead.raw")",
                          R"(pathType="Absolute" filePath=")" + shared + R"(/raw_vtk_headmr/HeadMRVolume.raw")");
    };
    for (const std::string kind : {"NS", "RC"}) {
        const std::string prefix = resources + "/Preset/Default-" + kind + "-";
        std::string scene = readFile(prefix + "Scene.xml");
        // The scene's references to its own geometry and data-mapper files are renamed to
        // geometry.xml and datamapper.xml, the names of the second and third joined documents.
        scene = replaceAll(scene, "Default-" + kind + "-SceneGeometry.xml", "geometry.xml");
        scene = replaceAll(scene, "Default-" + kind + "-DataMapper.xml", "datamapper.xml");
        seeds.push_back({"default_" + kind + ".xml",
                         joinDocuments({scene, withSharedFiles(readFile(prefix + "SceneGeometry.xml")),
                                        readFile(prefix + "DataMapper.xml")})});
    }
    // Example scenes are single documents with only their demo file paths swapped for shared ones.
    for (const std::string kind : {"NRR", "NS", "RC", "RTR"}) {
        seeds.push_back({"example_" + kind + ".xml",
                         withSharedFiles(readFile(resources + "/Examples-Demo/" + kind + "/DemoHead-" + kind + ".xml"))});
    }

    // A scene whose data are the shared files, so that it loads and is checked and
    // written back: a DICOM series by absolute path, the raw head, a mesh and the
    // environment map relative to the asset root that the path preset names, with
    // every light and shape kind.
    const std::string scene = R"(<?xml version="1.0" encoding="UTF-8"?>
<Scene>
    <Camera><CameraType value="Orthographic"/><ToWorld rotateXY="10,-5" translate="0,0,-300"/><OrthoScale value="2"/></Camera>
    <Film><Resolution width="64" height="48"/><type value="GBuffers"/></Film>
    <Visualizer><VisualizerType type="RayCasting" device="GPU" maxScattering="4" SppOneFrame="1"/>
        <AmbientOcclusion used="On" mode="GradientHalfSpherical"/>
        <ShowSlice used="Off" Axis="2" Interval="4"/><StepLength sampling="0.5" shadow="1"/></Visualizer>
    <SceneGeometry><GeometryFileName value="geometry.xml"/></SceneGeometry>
    <DataMapper><DataMapperFileName value="datamapper.xml"/></DataMapper>
</Scene>)";
    const std::string geometry = R"(<SceneGeometry>
    <Texture><Tex name="white" type="Constant" channel="3" value="1,1,1"/><Tex name="rough" type="Constant" channel="1" value="0.5"/>
        <Tex name="sky" type="Map" channel="3" pathType="Relative" filePath="envmaps/venice_sunset_1k.hdr"/></Texture>
    <Material><Mat name="m" type="Lambertian" diffTexName="white" alphaTexName="white" roughnessTexName="rough"/></Material>
    <MedicalVolumeData>
        <DataFile type="Intensity" fileType="dcms" pathType="Absolute" fileDir=")" + shared + R"(/ct_vhp_male_head_jpegll" interpolation="TriLinear"/>
        <DataFile type="Mask1" fileType="raw" pathType="Relative" filePath="raw_vtk_headsq/headsq_64x64x93_int16le.raw" datatype="Short" resolution="64,64,93" interpolation="Nearest"/>
        <IntensityClamp min="-1000" max="2000"/><GradientClamp max="500"/>
        <DataDim Resolution="64,64,93" VoxelSpacing="3.2,3.2,1.5" SpacingScale="0.1"/>
        <Structure type="Texture3D"/><OctreeAttribute topLevel="4"/>
        <Transform><Bound start="0,0,0" end="1,1,0.5"/><Permute Axis="2,0,1"/><Flip Axis="1,0,0"/><RotateXY X="90" Y="0"/></Transform>
    </MedicalVolumeData>
    <MedicalSurfaceData><InitialMeshTransform RotateXY="0,0" Translate="0,0,0" Scale="1,1,1"/>
        <Mesh material="m" pathType="Relative" filePath="meshes/bunny.ply" RotateXY="0,90" Translate="1,2,3" Scale="10,10,10"/></MedicalSurfaceData>
    <MedicalSurfaceData><InitialSphereTransform RotateXY="0,0" Translate="0,0,0" Scale="1,1,1"/>
        <Sphere material="m" radius="2" center="0,0,5"/>
        <SphereArray material="m" radiusRange="0.1,1" centerBoundMin="-5,-5,-5" centerBoundMax="5,5,5" count="10"/></MedicalSurfaceData>
    <VisLight><LightSettings useLight="On" showLight="On"/>
        <PointLight><Radius value="1"/><Distance value="50"/><SphericalCoordinate longitude="30" latitude="40"/><Radiance R="1" G="1" B="1" scale="5"/></PointLight>
        <DirectionalLight><SphericalCoordinate longitude="0" latitude="90"/><Radiance R="1" G="0.9" B="0.8" scale="1"/></DirectionalLight>
    </VisLight>
    <SceneLight><HdrEnvironmentLight>
        <EnvironmentLightType value="SphericalSampling" background="Map" illumin="Map" usingIllumin="On" backgroundRotate="On"/>
        <EnvironmentLightFile pathType="Relative" filePath="envmaps/venice_sunset_1k.hdr"/>
        <EnvironmentBackgroundFile pathType="Absolute" filePath=")" + shared + R"(/envmaps/blender_sunset.exr"/>
        <RotateXY X="0" Y="45"/><BackgroundRotateXY X="10" Y="0"/>
    </HdrEnvironmentLight></SceneLight>
</SceneGeometry>)";
    const std::string dataMapper = R"(<DataMapper>
    <DataMapperMode value="DM_Mode_CLTF" CLTF_FETCH_MODE="Mask1Prior"/>
    <ScalarLinearTF_Attributes><SDF value="KroesScattering"/></ScalarLinearTF_Attributes>
    <ScalarLinearTF><Type value="Intensity"/>
        <GlobalProperties><GlobalDensityScale value="3"/></GlobalProperties>
        <OneNodeProperties><DensityScale/><Opacity/><Emission/><Diffuse/><Roughness/><HG_Phase/></OneNodeProperties>
        <NodesPropertiesArray>
            <Node><NormalizedIntensity value="0"/><DensityScale value="1"/><Opacity value="0"/><Emission R="0" G="0" B="0"/><Diffuse R="1" G="0.5" B="0.5"/><Roughness value="1"/><HG_Phase g="0.2"/></Node>
            <Node><NormalizedIntensity value="1"/><DensityScale value="2"/><Opacity value="1"/><Emission R="0.1" G="0" B="0"/><Diffuse R="1" G="1" B="1"/><Roughness value="0.3"/><HG_Phase g="0"/></Node>
        </NodesPropertiesArray></ScalarLinearTF>
    <ScalarLinearTF><Type value="Mask1"/><OneNodeProperties><Opacity/></OneNodeProperties>
        <NodesPropertiesArray><Node><NormalizedIntensity value="0"/><Opacity value="0"/></Node>
            <Node><NormalizedIntensity value="1"/><Opacity value="1"/></Node></NodesPropertiesArray></ScalarLinearTF>
</DataMapper>)";
    const std::string pathPreset =
        "<Path>\n    <SceneGeometryDefaultPath value=\"" + shared + "\"/>\n</Path>\n";
    // Four documents: the scene names the next two as geometry.xml and datamapper.xml, and the
    // fourth is the path preset that roots the relative paths in the shared folder.
    seeds.push_back({"shared_data_scene.xml", joinDocuments({scene, geometry, dataMapper, pathPreset})});
    // The same scene with its geometry and data mapper inline.
    std::string inlineScene = replaceAll(scene, R"(<SceneGeometry><GeometryFileName value="geometry.xml"/></SceneGeometry>)", geometry);
    // Each replacement needs the exact referencing element text from `scene`; if that text
    // differs, nothing is replaced and the scene keeps referring to the files.
    inlineScene = replaceAll(inlineScene, R"(<DataMapper><DataMapperFileName value="datamapper.xml"/></DataMapper>)", dataMapper);
    // The geometry and data-mapper slots stay empty but present, so the path preset is still the
    // fourth document.
    seeds.push_back({"shared_data_inline_scene.xml", joinDocuments({inlineScene, "", "", pathPreset})});
    return seeds;
}

// The seed makers log like the readers; keep their lines out of the output.
class QuietStdout {
public:
    QuietStdout() {
        // Flushing first sends anything already buffered to the real stdout before descriptor 1 is
        // pointed at /dev/null.
        std::fflush(stdout);
        m_Saved = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        // If /dev/null cannot be opened, output is left as it is.
        if (null >= 0) {
            dup2(null, 1);
            close(null);
        }
    }
    ~QuietStdout() {
        std::fflush(stdout);
        // Descriptor 1 is restored only when dup succeeded, and the saved copy is closed
        // afterwards.
        if (m_Saved >= 0) {
            dup2(m_Saved, 1);
            close(m_Saved);
        }
    }

private:
    // A duplicate of the original descriptor 1, or -1 when dup failed.
    int m_Saved = -1;
};

}  // namespace

std::vector<Seed> MakeSeeds(const std::string& target, const std::string& sharedDataDir) {
    // Keys match TargetNames; each maker receives the shared folder path.
    static const std::map<std::string, std::function<std::vector<Seed>(const std::string&)>> makers = {
        {"info", infoSeeds},       {"raw", rawSeeds},       {"tf_text", tfTextSeeds}, {"tf_json", tfJsonSeeds},
        {"scene_json", sceneJsonSeeds}, {"dicom", dicomSeeds}, {"exr", exrSeeds},     {"hdr", hdrSeeds},
        {"png", pngSeeds},         {"jpeg", jpegSeeds},     {"jpeg_lossless", jpegLosslessSeeds},
        {"scene_xml", sceneXmlSeeds},
    };
    std::error_code error;
    const auto maker = makers.find(target);
    // An unknown target, or a shared path that is not a directory, gives no seeds before stdout is
    // silenced.
    if (maker == makers.end() || !std::filesystem::is_directory(sharedDataDir, error)) return {};
    // Silences stdout while the maker runs; the destructor restores it when MakeSeeds returns,
    // including on an exception.
    QuietStdout quiet;
    std::vector<Seed> seeds = maker->second(sharedDataDir);
    // Seeds whose making failed come back empty and are dropped here, so every returned seed has
    // bytes.
    seeds.erase(std::remove_if(seeds.begin(), seeds.end(), [](const Seed& s) { return s.bytes.empty(); }),
                seeds.end());
    return seeds;
}

}  // namespace MorvaneFuzz
