#pragma once
// Pictures shown in picture boxes (captcha, QR code, avatar, thumbnails):
// PNG and JPEG bytes decoded to RGBA pixels. Replies are outside input, so
// garbage, truncated and oversized pictures give an empty result, never a crash.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace beanpod::app {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, rows top to bottom

    bool empty() const { return width == 0 || height == 0; }
};

// Limits against decompression bombs and absurd replies.
inline constexpr std::size_t kMaxPictureBytes = 20u * 1024 * 1024;
inline constexpr long long kMaxPicturePixels = 4096LL * 4096;
inline constexpr int kMaxPictureSide = 16384;

enum class PictureFormat { Unknown, Png, Jpeg };
PictureFormat sniff_picture_format(std::string_view bytes);

// Decodes PNG or JPEG bytes (told apart by their signature); empty when the
// bytes are neither, are broken, or exceed the limits above.
Picture decode_picture(std::string_view bytes);

}  // namespace beanpod::app
