/*
 * Shows pictures from the core on a terminal and saves image bytes to a file. qr_modules reads a
 * QR code image back into a grid of modules, and draw_modules prints that grid as half-block
 * characters, two module rows per text line. draw_picture prints any picture scaled to a column
 * width, either in 24-bit colour or as a character ramp. colour_allowed chooses between the two
 * from the descriptor and the environment, and save_picture writes raw image bytes to a temporary
 * file of mode 0600.
 */
#include "terminal_picture.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace beanpod::cli {
namespace {

// Pixels are RGBA, four bytes each, row by row. The luma is the integer 299/587/114 weighting, so
// an opaque pure red (255,0,0) gives 76 and counts as dark.
bool dark(const app::Picture& picture, int x, int y) {
    const std::size_t at = (static_cast<std::size_t>(y) * picture.width + x) * 4;
    const int luma =
        (picture.rgba[at] * 299 + picture.rgba[at + 1] * 587 + picture.rgba[at + 2] * 114) / 1000;
    // Transparent pixels are background.
    return picture.rgba[at + 3] >= 128 && luma < 128;
}

}  // namespace

std::vector<std::vector<bool>> qr_modules(const app::Picture& picture) {
    if (picture.empty()) return {};
    // left and top start past the picture and right and bottom at -1, so every dark pixel narrows
    // the box; right still -1 after the scan means nothing dark was found.
    int left = picture.width, top = picture.height, right = -1, bottom = -1;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            if (dark(picture, x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right < 0) return {};
    // The top-left finder pattern's top edge is 7 modules of dark.
    int run = 0;
    while (left + run <= right && dark(picture, left + run, top)) ++run;
    // A 35-pixel run gives 5 pixels per module. A run shorter than 7 pixels means under one pixel
    // per module, and that yields no grid.
    const double module = run / 7.0;
    if (module < 1) return {};
    // The box width in modules is rounded to the nearest whole number: 145 pixels at 5 per module
    // gives 29. QR symbols have 21 to 177 modules a side, so any other count yields nothing.
    const int count = static_cast<int>((right - left + 1) / module + 0.5);
    if (count < 21 || count > 177) return {};
    std::vector<std::vector<bool>> modules(count, std::vector<bool>(count));
    for (int row = 0; row < count; ++row)
        for (int column = 0; column < count; ++column) {
            // Each module is sampled at its centre, clamped so rounding never reads past the dark
            // box.
            const int x = std::min(right, left + static_cast<int>((column + 0.5) * module));
            const int y = std::min(bottom, top + static_cast<int>((row + 0.5) * module));
            modules[row][column] = dark(picture, x, y);
        }
    return modules;
}

// Colour is used only on a terminal, with NO_COLOR unset or empty and TERM not "dumb".
bool colour_allowed(int fd) {
    const char* no_colour = std::getenv("NO_COLOR");
    const char* term = std::getenv("TERM");
    return ::isatty(fd) == 1 && !(no_colour && *no_colour) &&
           !(term && std::string_view(term) == "dumb");
}

std::string draw_modules(const std::vector<std::vector<bool>>& modules, int margin, bool colour) {
    if (modules.empty()) return {};
    // The margin is added on every side; at() reports light for cells in the margin or past the
    // grid.
    const int size = static_cast<int>(modules.size()) + 2 * margin;
    auto at = [&](int row, int column) {
        row -= margin;
        column -= margin;
        return row >= 0 && column >= 0 && row < static_cast<int>(modules.size()) &&
               column < static_cast<int>(modules.size()) && modules[row][column];
    };
    std::string out;
    // Each text line covers two module rows; with an odd size, the last line's lower half lies
    // past the grid and reads as light.
    for (int row = 0; row < size; row += 2) {
        if (colour) out += "\x1b[30;107m";  // black on bright white
        for (int column = 0; column < size; ++column) {
            // Without colour the terminal's own foreground draws the light
            // modules: a block is a light module.
            const bool upper = at(row, column) == colour, lower = at(row + 1, column) == colour;
            // The UTF-8 full block covers both rows, the upper half block only the top one, the
            // lower half block only the bottom one, and a space neither.
            out += upper && lower ? "\xE2\x96\x88"
                   : upper        ? "\xE2\x96\x80"
                   : lower        ? "\xE2\x96\x84"
                                  : " ";
        }
        out += colour ? "\x1b[0m\n" : "\n";
    }
    return out;
}

std::string draw_picture(const app::Picture& picture, int columns, bool colour) {
    if (picture.empty()) return {};
    // The scale never drops below 1, so a narrow picture is not enlarged: 400 pixels wide into 80
    // columns gives a scale of 5 and 80 characters.
    const double scale = std::max(1.0, static_cast<double>(picture.width) / columns);
    const int width = static_cast<int>(picture.width / scale);
    const int height = static_cast<int>(picture.height / scale);
    auto pixel = [&](int x, int y) {
        const int px = std::min(picture.width - 1, static_cast<int>(x * scale));
        const int py = std::min(picture.height - 1, static_cast<int>(y * scale));
        const std::size_t at = (static_cast<std::size_t>(py) * picture.width + px) * 4;
        return std::to_string(picture.rgba[at]) + ";" + std::to_string(picture.rgba[at + 1]) + ";" +
               std::to_string(picture.rgba[at + 2]);
    };
    std::string out;
    if (!colour) {
        // One character per two pixel rows, darker pixels denser, as a
        // terminal that takes no colour (or a log file) can show them.
        static constexpr std::string_view kRamp = "@%#*+=-:. ";
        for (int y = 0; y < height; y += 2) {
            for (int x = 0; x < width; ++x) {
                const int px = std::min(picture.width - 1, static_cast<int>(x * scale));
                const int py = std::min(picture.height - 1, static_cast<int>(y * scale));
                const std::size_t at = (static_cast<std::size_t>(py) * picture.width + px) * 4;
                const int light =
                    (picture.rgba[at] * 3 + picture.rgba[at + 1] * 6 + picture.rgba[at + 2]) / 10;
                // Lightness 0..255 maps onto the ten ramp characters: 0 gives '@', 255 a space,
                // 128 gives 128*9/255 = 4, which is '+'.
                out += kRamp[static_cast<std::size_t>(light) * (kRamp.size() - 1) / 255];
            }
            out += '\n';
        }
        return out;
    }
    for (int y = 0; y < height; y += 2) {
        for (int x = 0; x < width; ++x) {
            // Each character is an upper half block, with the foreground taken from row y and the
            // background from row y+1; on an odd height the last row serves as both.
            out += "\x1b[38;2;" + pixel(x, y) + "m\x1b[48;2;" +
                   pixel(x, std::min(height - 1, y + 1)) + "m\xE2\x96\x80";
        }
        out += "\x1b[0m\n";
    }
    return out;
}

std::string save_picture(std::string_view bytes, std::string_view stem) {
    // Bytes that start with the PNG signature get .png; everything else, even bytes of no known
    // format, gets .jpg.
    const bool png = bytes.substr(0, 4) == "\x89PNG";
    const std::string extension = png ? ".png" : ".jpg";
    std::string path =
        (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string() +
        extension;
    // mkstemps replaces the six X's before the extension, which it keeps because it is given the
    // suffix length.
    const int fd = ::mkstemps(path.data(), static_cast<int>(extension.size()));  // mode 0600
    if (fd < 0) return {};
    bool ok = true;
    // The loop goes on after short writes; a write that returns 0 or fails ends it as a failure.
    while (ok && !bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        ok = written > 0;
        if (ok) bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    ok = ::close(fd) == 0 && ok;
    // A failed write or close removes the partial file and returns an empty path, the same result
    // as when the file could not be created.
    if (!ok) {
        ::unlink(path.c_str());
        return {};
    }
    return path;
}

}  // namespace beanpod::cli
