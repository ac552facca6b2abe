/*
 * Turns reply bytes into RGBA pixels. decode_picture refuses oversized input, tells PNG from JPEG
 * by the leading bytes, and hands PNG to libpng's simplified API and JPEG to libjpeg with a
 * setjmp-based error exit. Both decoders check the declared size with within_limits before any
 * pixel buffer is allocated, and every failure returns an empty Picture.
 */
#include "app/picture.h"

#include <png.h>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <cstdio>

#include <csetjmp>
#include <cstring>

namespace beanpod::app {
namespace {

// Takes long long so the product cannot overflow: 16384 x 16384 passes the side check, but
// 268435456 exceeds 4096 * 4096 = 16777216 and is refused.
bool within_limits(long long width, long long height) {
    return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
           width * height <= kMaxPicturePixels;
}

Picture decode_png(std::string_view bytes) {
    // The simplified API keeps libpng's longjmp inside libpng and reports
    // every error through its return value.
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return {};
    if (!within_limits(image.width, image.height)) {
        png_image_free(&image);
        return {};
    }
    // Set after the header read; PNG_IMAGE_SIZE then yields width * height * 4 bytes, e.g. 100 x
    // 50 gives 20000.
    image.format = PNG_FORMAT_RGBA;
    Picture picture;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgba.resize(PNG_IMAGE_SIZE(image));
    // Row stride 0 lets libpng use the packed row width, which matches the layout of rgba.
    if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    return picture;
}

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg's error_exit must not return, so it jumps back to the setjmp in decode_jpeg_into. The
// cast holds because manager is JpegError's first member.
[[noreturn]] void jpeg_fail(j_common_ptr info) {
    auto* error = reinterpret_cast<JpegError*>(info->err);
    std::longjmp(error->jump, 1);
}

// These replace libjpeg's default handlers, which print messages to stderr.
void jpeg_quiet(j_common_ptr, int) {}
void jpeg_silent(j_common_ptr) {}

// Kept free of C++ objects with destructors between setjmp and longjmp: the
// output buffer belongs to the caller.
bool decode_jpeg_into(std::string_view bytes, Picture& picture) {
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpeg_fail;
    error.manager.emit_message = jpeg_quiet;
    error.manager.output_message = jpeg_silent;
    // Nonzero only when jpeg_fail jumped back; destroying releases libjpeg's memory before the
    // empty result.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK ||
        !within_limits(info.image_width, info.image_height)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_EXT_RGBA;  // libjpeg-turbo's direct RGBA output
    jpeg_start_decompress(&info);
    // Rows are read with a 4-byte-per-pixel stride, so any other component count would not fit the
    // buffer.
    if (info.output_components != 4) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    picture.width = static_cast<int>(info.output_width);
    picture.height = static_cast<int>(info.output_height);
    picture.rgba.resize(static_cast<std::size_t>(picture.width) *
                        static_cast<std::size_t>(picture.height) * 4);
    const std::size_t stride = static_cast<std::size_t>(picture.width) * 4;
    while (info.output_scanline < info.output_height) {
        // Each row lands at its scanline's offset: at width 10 the stride is 40, so scanline 3
        // starts at byte 120.
        JSAMPROW row = picture.rgba.data() + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace

PictureFormat sniff_picture_format(std::string_view bytes) {
    // Input shorter than a signature is never compared and falls through to Unknown.
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) == 0)
        return PictureFormat::Png;
    if (bytes.size() >= 3 && std::memcmp(bytes.data(), "\xFF\xD8\xFF", 3) == 0)
        return PictureFormat::Jpeg;
    return PictureFormat::Unknown;
}

Picture decode_picture(std::string_view bytes) {
    // Checked before sniffing, so oversized replies are never parsed.
    if (bytes.size() > kMaxPictureBytes) return {};
    switch (sniff_picture_format(bytes)) {
        case PictureFormat::Png:
            return decode_png(bytes);
        case PictureFormat::Jpeg: {
            Picture picture;
            if (!decode_jpeg_into(bytes, picture)) return {};
            return picture;
        }
        case PictureFormat::Unknown:
            break;
    }
    return {};
}

}  // namespace beanpod::app
