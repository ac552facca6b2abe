#pragma once
// A packaged shop list in the shipped format, generated instead of stored:
// a JSON array, ASCII only (non-ASCII as \u escapes), each record with "id",
// "dateline", "shopid", "prize", "gifttype" and "status", all strings.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace beanpod::gifts::testing {

// The prize of record i (UTF-8), cycling through the forms lists hold.
inline std::string fixture_prize(int i) {
    switch (i % 4) {
        case 0:
            return "京豆【5】";
        case 1:
            return "京豆【5】东券【100-5】";
        case 2:
            return "京豆【1】积分【5】东券【15000-999】";
        default:
            return "京豆【2】京券【0-1】";
    }
}

// Shop ID of record i: unique, 5 to 10 digits.
inline std::string fixture_shop_id(int i) {
    static const long long kStarts[] = {10000, 100000, 1000000, 10000000, 100000000, 1000000000};
    return std::to_string(kStarts[i % 6] + 7LL * i);
}

inline std::string json_ascii(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        std::uint32_t code = c;
        std::size_t length = 1;
        if (c >= 0xF0) {
            code = c & 0x07;
            length = 4;
        } else if (c >= 0xE0) {
            code = c & 0x0F;
            length = 3;
        } else if (c >= 0xC0) {
            code = c & 0x1F;
            length = 2;
        }
        for (std::size_t k = 1; k < length; ++k)
            code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += length;
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else {
            auto escape = [&out](std::uint32_t unit) {
                char text[16];
                std::snprintf(text, sizeof text, "\\u%04x", static_cast<unsigned>(unit & 0xFFFF));
                out += text;
            };
            if (code > 0xFFFF) {
                escape(0xD800 + ((code - 0x10000) >> 10));
                escape(0xDC00 + ((code - 0x10000) & 0x3FF));
            } else {
                escape(code);
            }
        }
    }
    return out;
}

// `records` records; the first one's dateline is 1526285832 (2018-05-14).
inline std::string packaged_list_json(int records) {
    std::string json = "[";
    int id = 3;
    for (int i = 0; i < records; ++i) {
        if (i) json += ",";
        json += "{\"id\":\"" + std::to_string(id) + "\",\"dateline\":\"" +
                std::to_string(1526285832 + 97 * i) + "\",\"shopid\":\"" + fixture_shop_id(i) +
                "\",\"prize\":\"" + json_ascii(fixture_prize(i)) +
                "\",\"gifttype\":\"0\",\"status\":\"0\"}";
        id += 1 + (i % 19);  // ascending, with gaps
    }
    return json + "]";
}

}  // namespace beanpod::gifts::testing
