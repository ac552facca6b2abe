#pragma once
// The process-wide libcurl shares behind both request operations.
//
// Every easy handle is attached to one of two shares that pool connections,
// TLS sessions and DNS answers. They differ only in the cookie store: a share
// that carries cookies switches libcurl's cookie engine on for every handle
// attached to it, so calls that must not use the transport's own store get
// the share without one.

#include <curl/curl.h>

namespace beanpod::web {

class CurlShare final {
public:
    // The share whose cookie data is the process-wide cookie store.
    static CURLSH* with_cookie_store();
    // The share for calls that keep cookies to themselves or use none.
    static CURLSH* without_cookie_store();
    // False when libcurl could not be initialised or lacks HTTPS.
    static bool available();
};

}  // namespace beanpod::web
