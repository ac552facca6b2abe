#pragma once
// Pictures in a terminal, two pixel rows per character line with Unicode half
// blocks. A QR code is drawn module by module, black on white whatever the
// terminal's theme, so a phone reads it on dark and light themes alike.

#include <string>
#include <string_view>
#include "app/picture.h"

namespace beanpod::cli {

// The modules of a QR code picture (dark = true), read off the picture by
// its finder pattern; empty when the picture does not look like a QR code.
std::vector<std::vector<bool>> qr_modules(const app::Picture& picture);

// Whether pictures may use colour on this file descriptor: a terminal, with
// neither NO_COLOR set nor TERM=dumb.
bool colour_allowed(int fd);

// Lines of half blocks for a module grid, with a quiet zone of `margin`
// modules. In colour each line is wrapped in black on white; without, the
// light modules are drawn as blocks, as on a dark terminal.
std::string draw_modules(const std::vector<std::vector<bool>>& modules, int margin = 2,
                         bool colour = true);

// A small picture (a captcha) scaled to at most `columns` wide, in 24-bit
// colour, or in plain characters by brightness without colour; empty for an
// empty picture.
std::string draw_picture(const app::Picture& picture, int columns = 60, bool colour = true);

// Writes the bytes to a new file (mode 0600) in the temporary folder named
// "<stem>-XXXXXX<extension>"; its path, or empty when it could not be written.
std::string save_picture(std::string_view bytes, std::string_view stem);

}  // namespace beanpod::cli
