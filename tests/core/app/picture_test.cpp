// Picture decoding: real PNG and JPEG pictures, and outside bytes that are
// broken, disguised or far too large.

#include "app/picture.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>
#include <cstdio>

#include <cstring>
#include <random>
#include <string>

namespace beanpod::app {
namespace {

// A width x height picture, red rising left to right, opaque.
std::string encode_png(int width, int height) {
    // Four bytes per pixel (RGBA). The size is computed in int before the cast, so it only holds
    // for the small sizes these tests use.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height * 4));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            auto* p = &pixels[static_cast<std::size_t>((y * width + x) * 4)];
            // Red runs from 0 in the first column to 255 in the last. For width 117, x = 116 gives
            // 116 * 255 / 116 = 255. The guard keeps a one-pixel-wide picture from dividing by
            // zero.
            p[0] = static_cast<std::uint8_t>(x * 255 / (width > 1 ? width - 1 : 1));
            p[1] = 10;
            p[2] = 200;
            p[3] = 255;
        }
    // The simplified libpng write API expects the structure zeroed apart from the fields set
    // below.
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // The first call, with a null buffer, only reports in size how many bytes are needed. The
    // second writes into a string of that size, and resize trims it to what was actually written.
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr));
    std::string out(size, '\0');
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr));
    out.resize(size);
    return out;
}

// A width x height RGB JPEG, every pixel mid-grey (128), encoded into memory by libjpeg.
std::string encode_jpeg(int width, int height) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates buffer and fills in size when compression finishes. The buffer is ours to
    // free afterwards.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // jpeg_set_defaults depends on in_color_space, so it has to come after the colour space is
    // set.
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    // One row of grey is reused for every scanline.
    std::vector<unsigned char> row(static_cast<std::size_t>(width * 3), 128);
    while (info.next_scanline < info.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    // The bytes are copied out before the compressor is destroyed and its buffer freed.
    std::string out(reinterpret_cast<char*>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

// Writes value big-endian into the four bytes at at. For example, 4097 becomes 00 00 10 01.
void put_be32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (24 - 8 * i));
}

// A PNG whose header claims other dimensions, with a correct CRC so that only
// the size can stop it.
std::string png_claiming(std::uint32_t width, std::uint32_t height) {
    std::string bytes = encode_png(4, 4);
    put_be32(bytes, 16, width);  // IHDR data starts at 8 + 4 + 4
    put_be32(bytes, 20, height);
    // The IHDR CRC covers the 4-byte chunk type at offset 12 and the 13 data bytes, so 17 bytes.
    // The CRC itself is stored right after them, at 12 + 17 = 29.
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + 12), 17);
    put_be32(bytes, 29, static_cast<std::uint32_t>(crc));
    return bytes;
}

// A JPEG whose frame header claims other dimensions.
std::string jpeg_claiming(std::uint16_t width, std::uint16_t height) {
    std::string bytes = encode_jpeg(8, 8);
    // Searching from offset 2 skips the start-of-image marker and finds the baseline frame marker.
    // After the marker come a 2-byte length and a 1-byte precision. Height and width then follow
    // big-endian at sof + 5 and sof + 7.
    const auto sof = bytes.find("\xFF\xC0", 2);
    EXPECT_NE(sof, std::string::npos);
    bytes[sof + 5] = static_cast<char>(height >> 8);
    bytes[sof + 6] = static_cast<char>(height & 0xFF);
    bytes[sof + 7] = static_cast<char>(width >> 8);
    bytes[sof + 8] = static_cast<char>(width & 0xFF);
    return bytes;
}

// rgba[0] is the first pixel's red, and rgba[116 * 4] is the red of the last pixel in the first
// row. Bytes 2 and 3 are the first pixel's blue and alpha.
TEST(Picture, DecodesPngToRgba) {
    const Picture picture = decode_picture(encode_png(117, 40));
    ASSERT_EQ(picture.width, 117);
    ASSERT_EQ(picture.height, 40);
    ASSERT_EQ(picture.rgba.size(), 117u * 40 * 4);
    EXPECT_EQ(picture.rgba[0], 0);          // left edge: no red
    EXPECT_EQ(picture.rgba[116 * 4], 255);  // right edge: full red
    EXPECT_EQ(picture.rgba[2], 200);
    EXPECT_EQ(picture.rgba[3], 255);
}

TEST(Picture, DecodesJpegToRgba) {
    const Picture picture = decode_picture(encode_jpeg(161, 84));
    ASSERT_EQ(picture.width, 161);
    ASSERT_EQ(picture.height, 84);
    ASSERT_EQ(picture.rgba.size(), 161u * 84 * 4);
    // JPEG is lossy, so the encoded grey may come back a few steps off.
    EXPECT_NEAR(picture.rgba[0], 128, 3);
    EXPECT_EQ(picture.rgba[3], 255);
}

TEST(Picture, BrokenOrForeignBytesGiveNothing) {
    std::string png = encode_png(20, 20);
    std::string jpeg = encode_jpeg(20, 20);
    std::string bad_crc = png;
    // Byte 30 lies inside the IHDR CRC (bytes 29 to 32), so flipping its bits breaks only the
    // checksum.
    bad_crc[30] = static_cast<char>(bad_crc[30] ^ 0x55);
    // The fixed seed makes the noise identical on every run.
    std::mt19937 random(7);
    std::string noise(4096, '\0');
    for (auto& c : noise) c = static_cast<char>(random());
    // A real signature ahead of random bytes gets the data past format detection and into the
    // decoder proper.
    std::string png_noise = "\x89PNG\r\n\x1a\n" + noise;
    std::string jpeg_noise = "\xFF\xD8\xFF" + noise;
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"html error page", "<html><body>404</body></html>"},
        {"signature only", "\x89PNG\r\n\x1a\n"},
        {"png cut in the header", png.substr(0, 20)},
        {"png header crc broken", bad_crc},
        {"png signature then noise", png_noise},
        {"jpeg signature then noise", jpeg_noise},
        {"jpeg cut in the header", jpeg.substr(0, 30)},
        {"gif", "GIF89a\x01\x00\x01\x00"},
    };
    for (const auto& [name, bytes] : cases) EXPECT_TRUE(decode_picture(bytes).empty()) << name;
}

TEST(Picture, TruncatedPixelDataNeverCrashes) {
    // libjpeg fills a cut-off picture with grey; libpng refuses it. Either way
    // the result is consistent with its own size.
    for (const std::string& whole : {encode_png(64, 64), encode_jpeg(64, 64)}) {
        // Keeps either half the file or all but its last three bytes. For the JPEG, dropping three
        // bytes loses the end marker.
        for (std::size_t keep : {whole.size() / 2, whole.size() - 3}) {
            const Picture picture = decode_picture(whole.substr(0, keep));
            // Only the consistency of the result is checked: a refused picture must report a zero
            // width or height along with its empty rgba.
            EXPECT_EQ(picture.rgba.size(), static_cast<std::size_t>(picture.width) *
                                               static_cast<std::size_t>(picture.height) * 4);
        }
    }
}

TEST(Picture, OversizedPicturesAreRefusedBeforeDecoding) {
    // Each header is otherwise valid, so only the dimension checks can refuse these. A side of
    // 4097 is refused, while 4000 is accepted below.
    EXPECT_TRUE(decode_picture(png_claiming(100000, 100000)).empty());
    EXPECT_TRUE(decode_picture(png_claiming(4097, 4097)).empty());
    EXPECT_TRUE(decode_picture(png_claiming(20000, 1)).empty()) << "one side beyond the limit";
    EXPECT_TRUE(decode_picture(jpeg_claiming(65000, 65000)).empty());
    std::string too_long = encode_png(4, 4);
    // Padding with zeros to one byte past kMaxPictureBytes tests the byte-length limit
    // independently of the content.
    too_long.resize(kMaxPictureBytes + 1, '\0');
    EXPECT_TRUE(decode_picture(too_long).empty());
    // Within the limits a long, flat picture is fine.
    EXPECT_EQ(decode_picture(encode_png(4000, 2)).width, 4000);
}

}  // namespace
}  // namespace beanpod::app
