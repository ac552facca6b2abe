#pragma once
// One HTTP exchange on a fresh libcurl easy handle over the process-wide
// share: the common ground of WebRequest and WebRequestWinHttp.

#include <curl/curl.h>

#include <string>
#include <vector>
#include "text/text.h"

namespace beanpod::web {

enum class CookieMode {
    SharedStore,  // libcurl's cookie store, one for the whole process
    PerCall,      // a store that lives for this one call (across redirect hops)
    None,         // no cookie engine at all
};

struct ExchangeRequest {
    std::string url;  // absolute, scheme http or https
    int method = 0;   // clamped method number
    bool send_body = false;
    std::string_view body;
    std::vector<Text> header_lines;  // sent in this order, after Host
    std::string user_agent;          // sent only when header_lines hold none
    CookieMode cookie_mode = CookieMode::None;
    bool follow_redirects = true;
    std::string proxy;  // host:port; empty for a direct connection
    std::string site_user, site_password;
    std::string proxy_user, proxy_password;
    long connect_timeout_ms = 30000;
    long stall_timeout_ms = 30000;  // longest stretch without a byte moving
    std::vector<Text>* sent_heads = nullptr;
};

// The step at which an exchange stopped, named after what it failed to do.
enum class ExchangeStep {
    Done,      // a response came back (perhaps with a cut-off body)
    Platform,  // libcurl unusable
    Session,   // no easy handle
    Target,    // the URL was refused
    Method,    // the method or body could not be set
    Timeouts,
    SiteCredentials,
    ProxyCredentials,
    Cookies,
    Redirects,
    Headers,
    Send,     // name look-up, connection, TLS or sending failed
    Receive,  // no complete response head came back
};

struct ExchangeResult {
    ExchangeStep step = ExchangeStep::Done;
    CURLcode code = CURLE_OK;
    bool body_cut = false;  // the final response's body ended in an error
    Text head;              // final response's status line and headers, "\r\n" each
    Bytes body;
};

ExchangeResult perform_exchange(const ExchangeRequest& request);

// Bytes of a URL's path and query that may not appear raw on the request
// line (controls, space, DEL) percent-encoded.
std::string escape_request_path(std::string_view path);

}  // namespace beanpod::web
