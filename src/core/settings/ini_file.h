#pragma once
// An INI file in the form the settings file has always had: "[section]"
// lines, then "key=value" lines, GBK text, CRLF, LF or CR line endings.
//
// Reading follows that form's rules: section and key names compare ignoring
// ASCII letter case (by GBK characters, so a trail byte never folds), the
// first matching section and the first matching key win, names and values
// are trimmed of spaces and tabs at both ends, lines outside any section and
// lines without "=" are ignored. A UTF-8 byte order mark is skipped.
//
// Writing changes only the line of the key it sets (or adds one); every
// other line, including ones it cannot read, goes back byte for byte.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace beanpod::settings {

class IniFile final {
public:
    static IniFile parse(std::string_view bytes);
    std::string serialize() const;

    // The value of the first `key` in the first `section`; nullopt when absent.
    std::optional<std::string> value(std::string_view section, std::string_view key) const;

    // Sets the key, adding the key (at the end of its section) or the section
    // (at the end of the file) when missing. Line breaks in the value are
    // dropped and a NUL ends it, so a value can never add lines of its own.
    // False, with nothing changed, for a name that cannot be written: empty,
    // holding a line break, NUL, "=" (key) or "]" (section), or ending in the
    // first byte of a GBK character.
    bool set_value(std::string_view section, std::string_view key, std::string_view value);

private:
    struct Line {
        std::string content;  // without its line ending
        std::string ending;   // "\r\n", "\n", "\r" or "" (last line without one)
    };

    std::optional<std::size_t> find_section(std::string_view section) const;
    // First line after the section's header that belongs to another section (or the end).
    std::size_t section_end(std::size_t header) const;
    std::optional<std::size_t> find_key(std::size_t header, std::string_view key) const;
    std::string new_line_ending() const;

    std::string bom_;
    std::vector<Line> lines_;
};

}  // namespace beanpod::settings
