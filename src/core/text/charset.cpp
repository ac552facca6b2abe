#include "text/charset.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace beanpod::text {

namespace {

// One conversion descriptor per direction and thread: iconv_t keeps shift
// state and must not be shared between threads, and opening one per call
// costs more than most conversions.
class Converter final {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (ok()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

// glibc's CP936 is the Windows code page (it has the euro sign at 0x80);
// plain GBK is the fallback for a C library that lacks the name.
iconv_t converter(bool to_gbk) {
    thread_local Converter cp936_out("CP936", "UTF-8");
    thread_local Converter cp936_in("UTF-8", "CP936");
    thread_local Converter gbk_out("GBK", "UTF-8");
    thread_local Converter gbk_in("UTF-8", "GBK");
    if (to_gbk) return cp936_out.ok() ? cp936_out.get() : gbk_out.get();
    return cp936_in.ok() ? cp936_in.get() : gbk_in.get();
}

// Bytes to skip at a sequence that iconv refused: for UTF-8 the whole
// sequence when it is well formed (a character without a GBK form), else its
// longest well-formed beginning, at least one byte; for GBK one character.
// Each skip becomes one "?".
std::size_t skip_refused(std::string_view in, std::size_t pos, bool utf8) {
    if (!utf8) return gbk_char_length(in, pos);
    std::size_t prefix = 1;
    const std::size_t length = utf8_char_length(in, pos, &prefix);
    return length != 0 ? length : prefix;
}

bool is_ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }

// The end of the run of non-ASCII characters from `pos`: ASCII bytes stand for
// themselves in both encodings, and in UTF-8 never occur inside a character;
// in GBK the second byte of a character can be ASCII, so the run is walked by
// characters (a lead byte followed by anything else counts alone, as iconv's
// refusal of it does).
std::size_t non_ascii_run_end(std::string_view in, std::size_t pos, bool utf8) {
    while (pos < in.size() && !is_ascii(in[pos])) pos += utf8 ? 1 : gbk_char_length(in, pos);
    return pos;
}

// Converts `in` whole; every sequence iconv refuses becomes one "?".
Text convert(std::string_view in, bool to_gbk) {
    Text out;
    if (in.empty()) return out;
    iconv_t cd = converter(to_gbk);
    if (cd == reinterpret_cast<iconv_t>(-1)) return out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);

    // glibc converts through an internal buffer and, after a refused
    // character, redoes work in proportion to the input it was handed; short
    // pieces keep each "?" cheap.
    constexpr std::size_t kPiece = 256;
    // UTF-8 never shrinks into more GBK bytes, and GBK grows by half at most
    // into UTF-8: one allocation holds the result.
    out.resize(to_gbk ? in.size() + 16 : in.size() + in.size() / 2 + 16);
    std::size_t in_pos = 0;
    std::size_t out_pos = 0;
    std::size_t piece = kPiece;
    std::size_t run_end = 0;  // iconv sees only runs of non-ASCII characters
    while (in_pos < in.size()) {
        if (in_pos >= run_end) {
            std::size_t ascii_end = in_pos;
            while (ascii_end < in.size() && is_ascii(in[ascii_end])) ++ascii_end;
            if (ascii_end > in_pos) {
                const std::size_t length = ascii_end - in_pos;
                if (out.size() - out_pos < length) out.resize(out.size() + length + 16);
                std::memcpy(out.data() + out_pos, in.data() + in_pos, length);
                out_pos += length;
                in_pos = ascii_end;
                continue;
            }
            run_end = non_ascii_run_end(in, in_pos, !to_gbk);
            piece = kPiece;
        }
        const std::size_t piece_len = std::min(piece, run_end - in_pos);
        char* src = const_cast<char*>(in.data() + in_pos);
        std::size_t src_left = piece_len;
        char* dst = out.data() + out_pos;
        std::size_t dst_left = out.size() - out_pos;
        const std::size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
        const int err = errno;
        in_pos += piece_len - src_left;
        out_pos = out.size() - dst_left;
        if (rc != static_cast<std::size_t>(-1)) {
            piece = kPiece;
            continue;
        }
        if (err == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        if (err == EINVAL && in_pos + src_left < run_end) {
            // The piece ends inside a sequence that goes on after it.
            piece = src_left + 8;
            continue;
        }
        // Refused, or cut off by the end of the run (what follows cannot
        // complete it) or of the input.
        piece = kPiece;
        if (out.size() - out_pos < 1) out.resize(out.size() * 2);
        out[out_pos++] = '?';
        in_pos += std::min(skip_refused(in, in_pos, to_gbk), in.size() - in_pos);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(out_pos);
    return out;
}

}  // namespace

Text utf8_to_gbk(std::string_view bytes) {
    // A NUL in the reply ends the text; the conversion keeps no NUL either.
    return convert(until_nul(bytes), true);
}

Text gbk_to_utf8(std::string_view text) { return convert(until_nul(text), false); }

}  // namespace beanpod::text
