#include "settings/ini_file.h"

#include "text/text.h"

namespace beanpod::settings {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::string_view trim_blank(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Equal ignoring ASCII letter case; a GBK character's two bytes compare exactly
// (its trail byte may look like an ASCII letter).
bool equal_nocase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && text::ascii_lower(a) == text::ascii_lower(b);
}

// Offset of the first `c` that is a character of its own, not a trail byte.
std::size_t find_char(std::string_view text, char c) {
    for (std::size_t i = 0; i < text.size(); i += text::gbk_char_length(text, i)) {
        if (text[i] == c) return i;
    }
    return std::string_view::npos;
}

// The section name of a header line; nullopt for other lines.
std::optional<std::string_view> header_name(std::string_view content) {
    const std::string_view line = trim_blank(content);
    if (line.empty() || line.front() != '[') return std::nullopt;
    std::string_view name = line.substr(1);
    name = name.substr(0, find_char(name, ']'));
    return trim_blank(name);
}

struct Entry {
    std::string_view key;
    std::string_view value;
};

std::optional<Entry> entry_of(std::string_view content) {
    const std::size_t equals = content.find('=');  // '=' is never a GBK trail byte
    if (equals == std::string_view::npos) return std::nullopt;
    return Entry{trim_blank(content.substr(0, equals)), trim_blank(content.substr(equals + 1))};
}

bool has_line_break_or_nul(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

IniFile IniFile::parse(std::string_view bytes) {
    IniFile file;
    if (bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
        file.bom_ = kUtf8Bom;
        bytes.remove_prefix(kUtf8Bom.size());
    }
    // A CR of its own ends a line as an LF does (a file saved by an editor
    // that ends lines so, or cut off between CR and LF): were it read as part
    // of a value, the value would change once another key's write gives the
    // last line an ending, and a CR would go out in whatever holds the value.
    while (!bytes.empty()) {
        const std::size_t end = bytes.find_first_of("\r\n");
        Line line;
        if (end == std::string_view::npos) {
            line.content = bytes;
            bytes = {};
        } else {
            line.content = bytes.substr(0, end);
            const bool crlf = bytes.substr(end, 2) == "\r\n";
            line.ending = crlf ? "\r\n" : std::string(1, bytes[end]);
            bytes.remove_prefix(end + line.ending.size());
        }
        file.lines_.push_back(std::move(line));
    }
    return file;
}

std::string IniFile::serialize() const {
    std::size_t size = bom_.size();
    for (const Line& line : lines_) size += line.content.size() + line.ending.size();
    std::string bytes;
    bytes.reserve(size);
    bytes += bom_;
    for (const Line& line : lines_) {
        bytes += line.content;
        bytes += line.ending;
    }
    return bytes;
}

std::optional<std::size_t> IniFile::find_section(std::string_view section) const {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const auto name = header_name(lines_[i].content);
        if (name && equal_nocase(*name, section)) return i;
    }
    return std::nullopt;
}

std::size_t IniFile::section_end(std::size_t header) const {
    std::size_t i = header + 1;
    while (i < lines_.size() && !header_name(lines_[i].content)) ++i;
    return i;
}

std::optional<std::size_t> IniFile::find_key(std::size_t header, std::string_view key) const {
    const std::size_t end = section_end(header);
    for (std::size_t i = header + 1; i < end; ++i) {
        const auto entry = entry_of(lines_[i].content);
        if (entry && equal_nocase(entry->key, key)) return i;
    }
    return std::nullopt;
}

std::string IniFile::new_line_ending() const {
    for (const Line& line : lines_) {
        if (!line.ending.empty()) return line.ending;
    }
    return "\r\n";
}

std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const {
    const auto header = find_section(section);
    if (!header) return std::nullopt;
    const auto line = find_key(*header, key);
    if (!line) return std::nullopt;
    return std::string(entry_of(lines_[*line].content)->value);
}

bool IniFile::set_value(std::string_view section, std::string_view key, std::string_view value) {
    if (section.empty() || key.empty() || has_line_break_or_nul(section) ||
        has_line_break_or_nul(key) || find_char(section, ']') != std::string_view::npos ||
        key.find('=') != std::string_view::npos || trim_blank(key) != key ||
        trim_blank(section) != section || key.front() == '[' ||
        // A lone lead byte would swallow the "]" after it as its second half
        // and the section could never be found again; keys follow suit.
        text::ends_in_lead_byte(section) || text::ends_in_lead_byte(key)) {
        return false;
    }
    std::string content(key);
    content += '=';
    for (const char c : value) {
        if (c == '\0') break;
        if (c != '\r' && c != '\n') content += c;
    }
    const std::string ending = new_line_ending();
    auto give_last_line_an_ending = [&] {
        if (!lines_.empty() && lines_.back().ending.empty()) lines_.back().ending = ending;
    };

    const auto header = find_section(section);
    if (!header) {
        give_last_line_an_ending();
        lines_.push_back({"[" + std::string(section) + "]", ending});
        lines_.push_back({std::move(content), ending});
        return true;
    }
    if (const auto line = find_key(*header, key)) {
        lines_[*line].content = std::move(content);
        return true;
    }
    // After the section's last non-blank line, so blank lines that part it
    // from the next section stay where they are.
    std::size_t after = *header;
    const std::size_t end = section_end(*header);
    for (std::size_t i = *header + 1; i < end; ++i) {
        if (!trim_blank(lines_[i].content).empty()) after = i;
    }
    if (lines_[after].ending.empty()) lines_[after].ending = ending;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(after) + 1,
                  Line{std::move(content), ending});
    return true;
}

}  // namespace beanpod::settings
