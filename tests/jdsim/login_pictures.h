#pragma once
// PNG pictures served by jdsim's login services: real QR codes, captchas
// that show their code, and avatars.

#include <string>

namespace jdsim {

// A QR code of `content` (libqrencode), black on white, 147 pixels square
// (more only for a code too large for that), as a PNG file.
std::string qr_code_png(const std::string& content);

// A captcha picture that shows `code` (digits and ASCII letters) over light
// noise; about 100 x 40 pixels.
std::string captcha_png(const std::string& code);

// A small avatar picture of `size` x `size` pixels, colour seeded by `seed`.
std::string avatar_png(int size, unsigned seed);

// An 8-bit RGB PNG of the given pixels (3 bytes per pixel, rows top down).
std::string encode_rgb_png(const std::string& rgb, int width, int height);

}  // namespace jdsim
