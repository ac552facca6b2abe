/*
 * Renders the login services' pictures as PNG files. Each function paints a plain RGB string
 * (three bytes per pixel, rows top down) through set_pixel and hands it to encode_rgb_png, which
 * streams libpng's output into a std::string. Nothing is cached. The captcha is seeded from its
 * code, so within one build the same code gives the same picture.
 */
#include "login_pictures.h"

#include <png.h>
#include <qrencode.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>

namespace jdsim {
namespace {

// png_set_write_fn stores the output string as libpng's io pointer, so each chunk libpng emits is
// appended to it.
void append_to_string(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), length);
}

// Output goes to memory, so there is nothing to flush.
void no_flush(png_structp) {}

// Pixel (x, y) starts at byte (y * width + x) * 3; for example, (2, 1) in a 100-wide picture
// starts at 306. There is no bounds check, so callers keep every pixel inside the buffer.
void set_pixel(std::string& rgb, int width, int x, int y, std::uint8_t r, std::uint8_t g,
               std::uint8_t b) {
    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                            static_cast<std::size_t>(x)) *
                           3;
    rgb[at] = static_cast<char>(r);
    rgb[at + 1] = static_cast<char>(g);
    rgb[at + 2] = static_cast<char>(b);
}

// A 5 x 7 font for the captcha's characters: each glyph is 7 rows of 5 bits.
std::array<std::uint8_t, 7> glyph(char c) {
    switch (c) {
        case '0':
            return {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E};
        case '1':
            return {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E};
        case '2':
            return {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F};
        case '3':
            return {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E};
        case '4':
            return {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02};
        case '5':
            return {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E};
        case '6':
            return {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E};
        case '7':
            return {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08};
        case '8':
            return {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E};
        case '9':
            return {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C};
        default:
            return {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F};  // a box for anything else
    }
}

}  // namespace

// Returns an empty string if libpng cannot be set up or reports an error. libpng reports errors by
// a longjmp back to this setjmp, and the structs are then freed. rgb must hold width * height * 3
// bytes.
std::string encode_rgb_png(const std::string& rgb, int width, int height) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return out;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, append_to_string, no_flush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Row y starts at byte y * width * 3 of the flat buffer.
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<png_const_bytep>(
            rgb.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3);
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::string qr_code_png(const std::string& content) {
    // Version 0 lets libqrencode pick the smallest symbol that fits at level M. A null result
    // gives an empty string.
    QRcode* code = QRcode_encodeString8bit(content.c_str(), 0, QR_ECLEVEL_M);
    if (!code) return {};
    const int modules = code->width;
    // 147 pixels square, as the code request's size=147 asks; whole pixels
    // per module, centred, with at least the standard 4-module quiet zone
    // when the code is small enough.
    const int side = std::max(147, modules + 8);
    // For a 21-module code: side = max(147, 29) = 147, scale = 147 / 29 = 5 and offset = (147 -
    // 105) / 2 = 21. For a 177-module code: side 185, scale 1 and offset 4.
    const int scale = std::max(1, side / (modules + 8));
    const int offset = (side - modules * scale) / 2;
    std::string rgb(static_cast<std::size_t>(side) * static_cast<std::size_t>(side) * 3,
                    static_cast<char>(0xFF));
    for (int my = 0; my < modules; ++my) {
        for (int mx = 0; mx < modules; ++mx) {
            // Bit 0 of each libqrencode module byte marks a dark module; the canvas starts white.
            if (!(code->data[my * modules + mx] & 1)) continue;
            for (int dy = 0; dy < scale; ++dy) {
                for (int dx = 0; dx < scale; ++dx) {
                    set_pixel(rgb, side, offset + mx * scale + dx, offset + my * scale + dy, 0, 0,
                              0);
                }
            }
        }
    }
    QRcode_free(code);
    return encode_rgb_png(rgb, side, side);
}

std::string captcha_png(const std::string& code) {
    const int scale = 3;
    const int width = 100;
    const int height = 40;
    std::mt19937 noise(static_cast<unsigned>(std::hash<std::string>{}(code)));
    std::string rgb(static_cast<std::size_t>(width) * height * 3, '\0');
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Shades run from 215 to 254 with blue 10 lower, so blue stays between 205 and 244 and
            // never wraps.
            const auto shade = static_cast<std::uint8_t>(215 + noise() % 40);
            set_pixel(rgb, width, x, y, shade, shade, static_cast<std::uint8_t>(shade - 10));
        }
    }
    int left = 8;
    for (char c : code) {
        const auto rows = glyph(c);
        // Tops are jittered from 6 to 11. A glyph is 21 pixels tall at scale 3, so it ends by row
        // 32 of 40.
        const int top = 6 + static_cast<int>(noise() % 6);
        for (int row = 0; row < 7; ++row) {
            for (int col = 0; col < 5; ++col) {
                // Column 0 is the row's 0x10 bit, so bits read left to right.
                if (!(rows[static_cast<std::size_t>(row)] & (0x10 >> col))) continue;
                for (int dy = 0; dy < scale; ++dy) {
                    for (int dx = 0; dx < scale; ++dx) {
                        const int x = left + col * scale + dx;
                        const int y = top + row * scale + dy;
                        if (x < width && y < height) set_pixel(rgb, width, x, y, 30, 60, 140);
                    }
                }
            }
        }
        // Each character advances 21 pixels. Four characters start at 8, 29, 50 and 71, and the
        // last ends at 86. A fifth would be clipped at the right edge.
        left += 6 * scale + 3;
    }
    return encode_rgb_png(rgb, width, height);
}

std::string avatar_png(int size, unsigned seed) {
    std::string rgb(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 3, '\0');
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Red grows across and green down, each offset by the seed and taken mod 256. For seed
            // 7 and size 80, red runs from 3 to 254.
            set_pixel(rgb, size, x, y,
                      static_cast<std::uint8_t>((seed * 37 + static_cast<unsigned>(x) * 255 /
                                                                 static_cast<unsigned>(size)) &
                                                0xFF),
                      static_cast<std::uint8_t>((seed * 91 + static_cast<unsigned>(y) * 255 /
                                                                 static_cast<unsigned>(size)) &
                                                0xFF),
                      180);
        }
    }
    return encode_rgb_png(rgb, size, size);
}

}  // namespace jdsim
