#pragma once
// URL splitting as the request operations need it.

#include <string_view>

#include "text/text.h"

namespace beanpod::web {

// A URL split once: every part a request needs, from one scan of the text.
struct ParsedUrl {
    bool secure = false;  // the URL starts with "https://" (any letter case)
    Text host;            // lowercased, without port
    int port = 0;         // explicit port, else 443 for https, else 80
    Text path;            // path with query, case kept; "/" when none
};
ParsedUrl parse_url(std::string_view url);

Text url_host(std::string_view url);
int url_port(std::string_view url);
Text url_path(std::string_view url);

}  // namespace beanpod::web
