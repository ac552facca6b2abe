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

// The start of the URLs of an endpoint role's value: the value itself when
// it names its scheme ("http://127.0.0.1:8080"), else "https://" and the
// host. JD serves every role over TLS; plain HTTP is only ever what a
// setting asks for, and then gets no cookie (WebRequest).
Text endpoint_base(std::string_view endpoint);
// The host (with port) of an endpoint role's value, without any scheme.
Text endpoint_host(std::string_view endpoint);

Text url_host(std::string_view url);
int url_port(std::string_view url);
Text url_path(std::string_view url);

}  // namespace beanpod::web
