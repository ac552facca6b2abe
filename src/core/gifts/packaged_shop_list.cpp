/*
 * Picks the shop list in use: the override file beside the settings file when it is a regular
 * file, read through read_text_file, otherwise the bytes compiled into the program. It also counts
 * a list's top-level records and builds the count caption.
 */
#include "gifts/packaged_shop_list.h"

#include <filesystem>
#include <system_error>

#include "gifts/gift_texts.h"
#include "gifts/packaged_shop_list_data.h"
#include "gifts/read_text_file.h"
#include "script/json_doc.h"

namespace beanpod::gifts {

std::string_view built_in_shop_list() {
    return {reinterpret_cast<const char*>(generated::kPackagedShopList),
            generated::kPackagedShopListSize};
}

std::string shop_list_override_path(const std::string& settings_path) {
    return (std::filesystem::path(settings_path).parent_path() / "shop_list.json").string();
}

Text packaged_shop_list(const std::string& settings_path) {
    const std::string path = shop_list_override_path(settings_path);
    std::error_code error;
    // The error_code overload does not throw; an error reads as no file, so the built-in list is
    // used.
    if (std::filesystem::is_regular_file(path, error)) return read_text_file(path);
    return Text(built_in_shop_list());
}

int packaged_record_count(std::string_view list_json) {
    script::JsonDoc doc;
    doc.parse(list_json);
    return doc.type_of("") == script::JsonDoc::kArray ? doc.count("") : 0;
}

Text packaged_count_caption(int count) {
    return Text(texts::kPackagedCountPrefix) + std::to_string(count) +
           Text(texts::kPackagedCountSuffix);
}

}  // namespace beanpod::gifts
