// libFuzzer target for html_to_text. Not part of the build; run by hand with
// clang, for example:
//
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc/core \
//     tests/fuzz/html_to_text_fuzz.cpp src/core/html/html_to_text.cpp \
//     src/core/web/encodings.cpp src/core/text/*.cpp \
//     $(pkg-config --cflags --libs gumbo) \
//     -o /tmp/html_to_text_fuzz && /tmp/html_to_text_fuzz -max_total_time=300 -max_len=8192
//
// The fuzzer sees the parser's paths only when the parser is compiled with
// it: build Gumbo 0.10.1's src/*.c with -fsanitize=fuzzer-no-link (and the
// same sanitizers) and link those objects instead of the library.
//
// Checks, beyond "no crash, no abort, no hang" in this process: the text of
// markup without tags or references is that text with its white space
// collapsed, so an input that is only letters comes back as it went in.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "html/html_to_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    beanpod::html::html_to_text(bytes);        // as GBK
    beanpod::html::rendered_text_utf8(bytes);  // as UTF-8

    bool letters_only = size > 0;
    for (unsigned char c : bytes)
        letters_only = letters_only && ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    if (letters_only && beanpod::html::html_to_text(bytes) != bytes) std::abort();
    return 0;
}
