#pragma once
// URL splitting as the request operations need it.

#include <string_view>

#include "text/text.h"

namespace beanpod::web {

Text url_host(std::string_view url);  // lowercased, without port
int url_port(std::string_view url);   // explicit port, else 443 for https, else 80
Text url_path(std::string_view url);  // path with query, case kept; "/" when none

}  // namespace beanpod::web
