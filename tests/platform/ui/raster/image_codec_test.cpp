/*
 * Feeds small PNG and BMP files, encoded in memory, to the image decoder and checks the pixels or
 * the error that comes back. A shared 3 x 2 picture underlies the BMP and RGBA PNG fixtures, and
 * damaged files are made by cutting or overwriting good ones. The remaining tests go through real
 * files under a temporary folder that serves as the machine's root, and cover loading by Windows
 * path, the mapping of failures to GDI+ statuses and saving back to PNG.
 */
#include <png.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/little_endian.h"
#include "platform/kernel/file_system.h"
#include "platform/ui/image_codec.h"
#include "platform/ui/image_snapshot.h"
#include "platform/ui/pixel_format.h"
#include "tests/platform/ui/raster/ui_test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// 3 x 2 straight-alpha test picture, top row first.
constexpr std::uint32_t kPicture[6] = {0xFFFF0000, 0x8000FF00, 0x000000FF,   //
                                       0xFF123456, 0x40FFFFFF, 0xFF000000};

Bytes EncodePng(png_uint_32 format, const void* pixels, png_uint_32 width, png_uint_32 height,
                const void* colormap = nullptr, png_uint_32 colormapEntries = 0) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = format;
    image.colormap_entries = colormapEntries;
    png_alloc_size_t size = 0;
    // With no buffer, libpng only reports the size needed; the second call writes the file, and
    // the final resize drops what was not used. A row stride of 0 lets libpng derive it from the
    // width.
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, colormap));
    Bytes out(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels, 0, colormap));
    out.resize(size);
    return out;
}

// A BMP: file header, a 40-, 108- or 124-byte info header, the masks of a
// plain header with BI_BITFIELDS, then rows padded to four bytes.
Bytes EncodeBmp(int bits, bool topDown, std::uint32_t headerBytes, bool bitfields) {
    const int width = 3, height = 2;
    // Rounds a row up to whole 32-bit words: at 24 bits, (72 + 31) / 32 * 4 = 12 bytes, 9 of
    // pixels and 3 of padding.
    const std::uint32_t stride = (width * bits + 31) / 32 * 4;
    // Only the 40-byte header has its three masks after it; the longer headers contain them, so
    // nothing is added to the pixel offset.
    const std::uint32_t masksAfter = (bitfields && headerBytes == 40) ? 12 : 0;
    const std::uint32_t offset = 14 + headerBytes + masksAfter;
    Bytes out(offset + stride * height, 0);
    out[0] = 'B', out[1] = 'M';
    base::WriteLe32(&out[2], static_cast<std::uint32_t>(out.size()));
    base::WriteLe32(&out[10], offset);
    std::uint8_t* info = &out[14];
    base::WriteLe32(info, headerBytes);
    base::WriteLe32(info + 4, width);
    base::WriteLe32(info + 8, static_cast<std::uint32_t>(topDown ? -height : height));
    base::WriteLe16(info + 12, 1);
    base::WriteLe16(info + 14, static_cast<std::uint16_t>(bits));
    base::WriteLe32(info + 16, bitfields ? 3 : 0);
    if (bitfields) {
        const std::uint32_t masks[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
        // Both layouts put the masks at byte 40, after the short header or inside a long one. The
        // short form stops at three, since a fourth would fall on the first pixel.
        for (int i = 0; i < (headerBytes == 40 ? 3 : 4); ++i) base::WriteLe32(info + 40 + 4 * i, masks[i]);
    }
    for (int y = 0; y < height; ++y) {
        // Bottom-up files hold the last picture row first: with two rows, y = 1 goes to file row
        // 0.
        const int fileRow = topDown ? y : height - 1 - y;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t argb = kPicture[y * width + x];
            std::uint8_t* p = &out[offset + fileRow * stride + x * (bits / 8)];
            p[0] = static_cast<std::uint8_t>(argb), p[1] = static_cast<std::uint8_t>(argb >> 8),
            p[2] = static_cast<std::uint8_t>(argb >> 16);
            // Written even when no mask names alpha, which gives the BI_RGB case a fourth byte
            // that the decoder has to ignore.
            if (bits == 32) p[3] = static_cast<std::uint8_t>(argb >> 24);
        }
    }
    return out;
}

// Spells out the byte order because the encoder is given R, G, B, A while kPicture holds ARGB
// words: 0x8000FF00 becomes 00 FF 00 80.
Bytes RgbaPng() {
    std::uint8_t rgba[6 * 4];
    for (int i = 0; i < 6; ++i) {
        rgba[4 * i] = static_cast<std::uint8_t>(kPicture[i] >> 16), rgba[4 * i + 1] = static_cast<std::uint8_t>(kPicture[i] >> 8);
        rgba[4 * i + 2] = static_cast<std::uint8_t>(kPicture[i]), rgba[4 * i + 3] = static_cast<std::uint8_t>(kPicture[i] >> 24);
    }
    return EncodePng(PNG_FORMAT_RGBA, rgba, 3, 2);
}

// Files are built by a function so that encoding, with its EXPECT checks, happens inside the
// running test and not while the table is set up.
struct GoodCase {
    const char* name;
    std::function<Bytes()> make;
    std::uint32_t expected[6];  // premultiplied
};

std::uint32_t P(std::uint32_t argb) { return ui::PremultiplyArgb(argb); }
// For formats without alpha: the stored colour stays as it is, so 0x000000FF is expected as solid
// blue, 0xFF0000FF.
std::uint32_t Opaque(std::uint32_t argb) { return argb | 0xFF000000u; }

const std::vector<GoodCase>& GoodCases() {
    static const std::vector<GoodCase> cases = {
        {"png rgba", RgbaPng, {P(kPicture[0]), P(kPicture[1]), P(kPicture[2]), P(kPicture[3]), P(kPicture[4]), P(kPicture[5])}},
        {"png grey",
         [] {
             const std::uint8_t grey[6] = {0, 64, 128, 192, 255, 7};
             return EncodePng(PNG_FORMAT_GRAY, grey, 3, 2);
         },
         {0xFF000000, 0xFF404040, 0xFF808080, 0xFFC0C0C0, 0xFFFFFFFF, 0xFF070707}},
        {"png grey with alpha",
         [] {
             // Pairs of grey and alpha: 200, 128 is 0x80C8C8C8 before premultiplying, and 255, 0
             // ends up as 0 because nothing of the colour is left.
             const std::uint8_t ga[12] = {255, 255, 255, 0, 200, 128, 0, 255, 100, 255, 10, 51};
             return EncodePng(PNG_FORMAT_GA, ga, 3, 2);
         },
         {0xFFFFFFFF, 0, P(0x80C8C8C8), 0xFF000000, 0xFF646464, P(0x330A0A0A)}},
        {"png 8-bit palette with transparency",
         [] {
             const std::uint8_t indexes[6] = {0, 1, 2, 2, 1, 0};
             // Three RGBA entries: red, blue at alpha 128 and a colour with alpha 0, so index 2 is
             // expected as 0.
             const std::uint8_t palette[3 * 4] = {255, 0, 0, 255, 0, 0, 255, 128, 10, 20, 30, 0};
             return EncodePng(PNG_FORMAT_RGBA | PNG_FORMAT_FLAG_COLORMAP, indexes, 3, 2, palette, 3);
         },
         {0xFFFF0000, P(0x800000FF), 0, 0, P(0x800000FF), 0xFFFF0000}},
        {"bmp 24-bit bottom-up", [] { return EncodeBmp(24, false, 40, false); },
         {Opaque(kPicture[0]), Opaque(kPicture[1]), Opaque(kPicture[2]), Opaque(kPicture[3]), Opaque(kPicture[4]), Opaque(kPicture[5])}},
        {"bmp 24-bit top-down", [] { return EncodeBmp(24, true, 40, false); },
         {Opaque(kPicture[0]), Opaque(kPicture[1]), Opaque(kPicture[2]), Opaque(kPicture[3]), Opaque(kPicture[4]), Opaque(kPicture[5])}},
        {"bmp 32-bit BI_RGB ignores the fourth byte", [] { return EncodeBmp(32, false, 40, false); },
         {Opaque(kPicture[0]), Opaque(kPicture[1]), Opaque(kPicture[2]), Opaque(kPicture[3]), Opaque(kPicture[4]), Opaque(kPicture[5])}},
        {"bmp 32-bit V5 with alpha mask, top-down", [] { return EncodeBmp(32, true, 124, true); },
         {P(kPicture[0]), P(kPicture[1]), P(kPicture[2]), P(kPicture[3]), P(kPicture[4]), P(kPicture[5])}},
        {"bmp 32-bit bitfields without alpha", [] { return EncodeBmp(32, false, 40, true); },
         {Opaque(kPicture[0]), Opaque(kPicture[1]), Opaque(kPicture[2]), Opaque(kPicture[3]), Opaque(kPicture[4]), Opaque(kPicture[5])}},
    };
    return cases;
}

TEST(ImageCodec, ReadsEveryFixture) {
    for (const GoodCase& c : GoodCases()) {
        ui::DecodedImage image;
        ASSERT_EQ(ui::DecodeImage(c.make(), image), ui::ImageError::None) << c.name;
        ASSERT_EQ(image.width, 3) << c.name;
        ASSERT_EQ(image.height, 2) << c.name;
        for (int i = 0; i < 6; ++i)
            EXPECT_TRUE(ui_test::Near(image.pixels[i], c.expected[i], 1))
                << c.name << " pixel " << i << ": " << std::hex << image.pixels[i] << " want " << c.expected[i];
    }
}

struct BadCase {
    const char* name;
    std::function<Bytes()> make;
    ui::ImageError expected;
};

Bytes Cut(Bytes bytes, size_t keep) {
    bytes.resize(std::min(keep, bytes.size()));
    return bytes;
}

// Overwrites four bytes in a copy, low byte first; at + 4 must lie within the bytes.
Bytes Patch(Bytes bytes, size_t at, std::uint32_t value) {
    base::WriteLe32(&bytes[at], value);
    return bytes;
}

Bytes CorruptPngData() {
    Bytes png = RgbaPng();
    // Damage the compressed stream inside IDAT but keep the file's length and IEND.
    for (size_t i = 8; i + 8 < png.size(); ++i)
        if (png[i] == 'I' && png[i + 1] == 'D' && png[i + 2] == 'A' && png[i + 3] == 'T') {
            // Starts after the chunk's type name, so the length field in front of it stays valid.
            // The CRC and the IEND chunk follow the data, so eight bytes are there to change.
            for (size_t j = i + 4; j < i + 12; ++j) png[j] ^= 0x5A;
            break;
        }
    return png;
}

// Offsets count from the file start, with the info header at 14: 14 + 4 is the width, 14 + 16 the
// compression. An uncut 24-bit file has 54 header bytes and 24 pixel bytes, so keeping 14 + 40 +
// 10 leaves 10 bytes of pixels. The mask 0x00F0F000 has a gap of four clear bits, and 0x80000000
// is a negative height whose positive value does not fit in 32 signed bits.
const BadCase kBadCases[] = {
    {"empty", [] { return Bytes{}; }, ui::ImageError::NotAnImage},
    {"text", [] { return Bytes{'h', 'e', 'l', 'l', 'o'}; }, ui::ImageError::NotAnImage},
    {"png signature only", [] { return Cut(RgbaPng(), 8); }, ui::ImageError::Truncated},
    {"png cut in the middle", [] { return Cut(RgbaPng(), RgbaPng().size() / 2); }, ui::ImageError::Truncated},
    {"png with damaged image data", CorruptPngData, ui::ImageError::Malformed},
    {"bmp header only", [] { return Cut(EncodeBmp(24, false, 40, false), 20); }, ui::ImageError::Truncated},
    {"bmp pixels cut short", [] { return Cut(EncodeBmp(24, false, 40, false), 14 + 40 + 10); }, ui::ImageError::Truncated},
    {"bmp unknown header size", [] { return Patch(EncodeBmp(24, false, 40, false), 14, 64); }, ui::ImageError::Unsupported},
    {"bmp 8 bits per pixel", [] { return Patch(EncodeBmp(24, false, 40, false), 14 + 14, 0x00080001); }, ui::ImageError::Unsupported},
    {"bmp RLE compression", [] { return Patch(EncodeBmp(24, false, 40, false), 14 + 16, 1); }, ui::ImageError::Unsupported},
    {"bmp zero width", [] { return Patch(EncodeBmp(24, false, 40, false), 14 + 4, 0); }, ui::ImageError::Malformed},
    {"bmp pixel offset past the end", [] { return Patch(EncodeBmp(24, false, 40, false), 10, 0x7FFFFFFF); }, ui::ImageError::Malformed},
    {"bmp pixel offset inside the header", [] { return Patch(EncodeBmp(24, false, 40, false), 10, 20); }, ui::ImageError::Malformed},
    {"bmp huge", [] { return Patch(Patch(EncodeBmp(24, false, 40, false), 14 + 4, 100000), 14 + 8, 100000); }, ui::ImageError::TooLarge},
    {"bmp height of INT_MIN", [] { return Patch(EncodeBmp(24, false, 40, false), 14 + 8, 0x80000000u); }, ui::ImageError::TooLarge},
    {"bmp mask with a hole", [] { return Patch(EncodeBmp(32, false, 40, true), 14 + 40, 0x00F0F000); }, ui::ImageError::Malformed},
};

TEST(ImageCodec, RefusesDamagedFilesWithAStatus) {
    for (const BadCase& c : kBadCases) {
        ui::DecodedImage image;
        EXPECT_EQ(ui::DecodeImage(c.make(), image), c.expected)
            << c.name << ": " << ui::ImageErrorName(ui::DecodeImage(c.make(), image));
    }
}

// Points the machine's file system at a temporary folder, so that C:\img is folder_/C/img on the
// host. The process id in the name keeps test processes running at once apart; within a process,
// each test removes the folder when it ends.
class ImageFiles : public ui_test::UiTest {
protected:
    ImageFiles() : folder_(std::filesystem::temp_directory_path() / ("orv_ui_images_" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(folder_ / "C" / "img");
        machine_.Get<kernel::FileSystem>().SetRoot(folder_);
    }
    ~ImageFiles() override { std::filesystem::remove_all(folder_); }

    // Writes C:\img\<name> of the machine; returns that path.
    std::u16string Write(const std::string& name, const Bytes& bytes) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before anyone opens the returned path.
        std::ofstream(Host(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                          static_cast<std::streamsize>(bytes.size()));
        // Widens byte by byte, which is right for ASCII names only.
        return u"C:\\img\\" + std::u16string(name.begin(), name.end());
    }
    std::filesystem::path Host(const std::string& name) const { return folder_ / "C" / "img" / name; }

    std::filesystem::path folder_;
};

TEST_F(ImageFiles, BitmapsLoadFromFilesAndReportFailuresAsStatus) {
    Gdiplus::Bitmap png(Write("a.png", RgbaPng()).c_str());
    ASSERT_EQ(png.GetLastStatus(), Gdiplus::Ok);
    EXPECT_EQ(png.GetWidth(), 3u);
    EXPECT_EQ(png.GetPixelFormat(), PixelFormat32bppARGB);
    Gdiplus::Color color;
    ASSERT_EQ(png.GetPixel(1, 0, &color), Gdiplus::Ok);
    EXPECT_EQ(color.GetValue(), kPicture[1]);  // straight alpha comes back exactly

    Gdiplus::Bitmap bmp(Write("b.bmp", EncodeBmp(24, false, 40, false)).c_str());
    ASSERT_EQ(bmp.GetLastStatus(), Gdiplus::Ok);
    EXPECT_EQ(bmp.GetPixelFormat(), PixelFormat24bppRGB);
    ASSERT_EQ(bmp.GetPixel(0, 1, &color), Gdiplus::Ok);
    EXPECT_EQ(color.GetValue(), 0xFF123456u);

    const struct {
        const char* name;
        Bytes bytes;
        Gdiplus::Status status;
    } failures[] = {
        {"text.png", {'x'}, Gdiplus::UnknownImageFormat},
        {"cut.png", Cut(RgbaPng(), 40), Gdiplus::InvalidParameter},
        {"rle.bmp", Patch(EncodeBmp(24, false, 40, false), 14 + 16, 1), Gdiplus::NotImplemented},
    };
    for (const auto& f : failures) {
        Gdiplus::Bitmap bad(Write(f.name, f.bytes).c_str());
        EXPECT_EQ(bad.GetLastStatus(), f.status) << f.name;
        EXPECT_EQ(bad.GetWidth(), 0u);
    }
    Gdiplus::Bitmap missing(u"C:\\img\\none.png");
    EXPECT_EQ(missing.GetLastStatus(), Gdiplus::Win32Error);
}

// Images are the machine's files: a Windows path maps into its root; a host
// path, another drive or a way out of the root finds nothing, even where
// the host has the file.
TEST_F(ImageFiles, BitmapsReadOnlyTheMachinesFiles) {
    // The file exists, so each refusal below is due to the path given and not to a missing file.
    Write("a.png", RgbaPng());
    const std::string host = Host("a.png").string();
    const std::u16string hostPath(host.begin(), host.end());
    // The last path would lead back to the very same file if its .. were followed on the host.
    const std::u16string refused[] = {hostPath, u"img\\a.png", u"D:\\img\\a.png",
                                      u"C:\\..\\C\\img\\a.png"};
    for (const std::u16string& path : refused) {
        Gdiplus::Bitmap bitmap(path.c_str());
        EXPECT_EQ(bitmap.GetLastStatus(), Gdiplus::Win32Error) << std::string(path.begin(), path.end());
        EXPECT_EQ(bitmap.GetWidth(), 0u);
    }
    // The file is stored as img/a.png, so the second spelling loads only if case is ignored and
    // forward slashes are accepted.
    for (const char16_t* path : {u"C:\\img\\a.png", u"c:/IMG/A.PNG"}) {
        Gdiplus::Bitmap bitmap(path);
        EXPECT_EQ(bitmap.GetLastStatus(), Gdiplus::Ok);
    }
}

TEST_F(ImageFiles, SnapshotsOfBitmapsAndDcsRoundTrip) {
    Gdiplus::Bitmap bitmap(Write("a.png", RgbaPng()).c_str());
    // Compares without tolerance. LoadImageFile is given a host path, unlike the Bitmap
    // constructor, and an assert that fails in here leaves only the lambda.
    auto check = [&](const std::string& name) {
        ui::DecodedImage again;
        ASSERT_EQ(ui::LoadImageFile((folder_ / name).string(), again), ui::ImageError::None) << name;
        for (int i = 0; i < 6; ++i) EXPECT_EQ(again.pixels[i], ui::PremultiplyArgb(kPicture[i])) << name << " " << i;
    };
    ASSERT_TRUE(ui::SavePng(bitmap, (folder_ / "image.png").string()));
    check("image.png");

    HBITMAP gdi = nullptr;
    // A transparent background keeps the picture's alpha in the GDI bitmap, and the caller owns
    // the handle, hence the DeleteObject below.
    ASSERT_EQ(bitmap.GetHBITMAP(Gdiplus::Color(0), &gdi), Gdiplus::Ok);
    ASSERT_TRUE(ui::SavePng(gdi, (folder_ / "hbitmap.png").string()));
    check("hbitmap.png");
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, gdi);
    // Saves what is selected in the DC, so this has to run before the old bitmap is put back; only
    // then may gdi be deleted.
    ASSERT_TRUE(ui::SavePng(dc, (folder_ / "dc.png").string()));
    check("dc.png");
    SelectObject(dc, old);
    DeleteObject(gdi);
    DeleteDC(dc);
    // Saving does not create missing folders; it reports failure.
    EXPECT_FALSE(ui::SavePng(bitmap, (folder_ / "no/such/folder.png").string()));
}

}  // namespace
