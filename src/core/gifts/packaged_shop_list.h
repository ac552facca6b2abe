#pragma once
// The packaged shop list: a JSON array of shops with gift packages, built
// into the program. A newer list can be put in a file "shop_list.json"
// beside the settings file; when one is there it is the list in use.

#include <string>
#include "text/text.h"

namespace beanpod::gifts {

// The list built into the program, as its file held it.
std::string_view built_in_shop_list();

// The file a newer list is read from: "shop_list.json" in the folder of the
// settings file.
std::string shop_list_override_path(const std::string& settings_path);

// The list in use: the override file's text when the file is there (UTF-8
// or GBK, read as any imported text), else the built-in list.
Text packaged_shop_list(const std::string& settings_path);

// The number of records of a list (0 when it does not parse as an array).
int packaged_record_count(std::string_view list_json);

// The caption of "标签_封装数据": "本版共封装" + count + "条京豆店铺".
Text packaged_count_caption(int count);

}  // namespace beanpod::gifts
