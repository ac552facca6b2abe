/*
 * Reads the whole file as bytes, cuts them at the first NUL and drops a UTF-8 byte order mark,
 * then converts valid UTF-8 to GBK and keeps any other bytes as they are.
 */
#include "gifts/read_text_file.h"

#include <fstream>
#include <iterator>

#include "text/charset.h"

namespace beanpod::gifts {

Text read_text_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return {};
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    bytes.resize(text::until_nul(bytes).size());
    std::string_view view = bytes;
    if (view.starts_with("\xEF\xBB\xBF")) view.remove_prefix(3);  // a byte order mark is no text
    if (text::is_valid_utf8(view)) return text::utf8_to_gbk(view);
    return Text(view);
}

}  // namespace beanpod::gifts
