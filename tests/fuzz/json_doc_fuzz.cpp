// libFuzzer target for JsonDoc::parse and path reads. Not part of the build;
// run by hand with clang, for example:
//
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc/core \
//     tests/fuzz/json_doc_fuzz.cpp src/core/script/json_*.cpp \
//     src/core/script/number_text.cpp src/core/web/encodings.cpp src/core/web/text.cpp \
//     -o /tmp/json_doc_fuzz && /tmp/json_doc_fuzz -max_total_time=120 -max_len=4096
//
// Checks, beyond "no crash, no hang": the JSON text of a parsed text reads
// back, and after that one round (which may turn a lone GBK lead byte before
// an escaped character into "?") it reads back to itself.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "script/json_doc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using beanpod::script::JsonDoc;
    std::string_view text(reinterpret_cast<const char*>(data), size);

    JsonDoc doc;
    if (doc.parse(text)) {
        beanpod::Text json = doc.to_json();
        if (json != "null") {  // a non-finite root number has no JSON form
            JsonDoc again;
            if (!again.parse(json)) {
                std::abort();
            }
            beanpod::Text settled = again.to_json();
            JsonDoc third;
            if (!third.parse(settled) || third.to_json() != settled) {
                std::abort();
            }
        }
        std::vector<beanpod::Text> names;
        doc.member_names(names, "");
        for (const beanpod::Text& name : names) {
            doc.get_text(name);
        }
        doc.get_object("");
    }

    // The same bytes as a path into a fixed document.
    static JsonDoc fixed = [] {
        JsonDoc d;
        d.parse(R"({"a":[1,{"b":"c"},[2]],"0":"zero","data":{"shopInfo":{"venderId":9}}})");
        return d;
    }();
    fixed.get_text(text);
    fixed.get_text(text, true);
    fixed.count(text);
    fixed.type_of(text);
    return 0;
}
