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

// OpenSSL's set-up for the process, before anything else uses it (once;
// later calls do nothing): the system's configuration is read, and the
// error texts, which only the diagnostic log shows, are loaded only when
// the log is on at that moment.
void init_openssl();

}  // namespace beanpod::web
