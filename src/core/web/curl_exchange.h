#pragma once
// One HTTP exchange on a pooled libcurl easy handle over the process-wide
// share: the common ground of WebRequest and WebRequestWinHttp.

#include <curl/curl.h>

#include <atomic>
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
    // Header lines joined by "\r\n", sent in this order after Host; empty
    // lines and anything from a NUL on stay out (for_each_header_line).
    Text header_block;
    std::string user_agent;  // sent only when the block holds none
    CookieMode cookie_mode = CookieMode::None;
    bool follow_redirects = true;
    std::string proxy;  // host:port; empty for a direct connection
    std::string site_user, site_password;
    std::string proxy_user, proxy_password;
    long connect_timeout_ms = 30000;
    long stall_timeout_ms = 30000;    // longest stretch without a byte moving
    long overall_timeout_ms = 60000;  // the whole call, every redirect hop included
    std::size_t max_body_bytes = std::size_t{32} << 20;
    // A stopped task's flag: once it reads false, the exchange may still
    // finish for a short grace (so that the task's item in hand completes);
    // a reply that takes longer ends it as unanswered, within about two
    // seconds of the stop.
    const std::atomic<bool>* running = nullptr;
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
    Send,      // name look-up, connection, TLS or sending failed
    Receive,   // no complete response head came back
    TimedOut,  // the overall time limit ran out
    Stopped,   // the caller's running flag was cleared
};

struct ExchangeResult {
    ExchangeStep step = ExchangeStep::Done;
    CURLcode code = CURLE_OK;
    bool body_cut = false;  // the final response's body broke off or ran past the limit
    Text head;              // final response's status line and headers, "\r\n" each
    Bytes body;
};

ExchangeResult perform_exchange(const ExchangeRequest& request);

// What of the caller's goes along to a redirect target: its Cookie and
// Authorization lines and the site's user and password. They are the first
// host's, and never leave TLS: a hop to another host, or from https to plain
// http (same host or not), goes without them.
struct RedirectCarry {
    bool cookies = false;
    bool authorization = false;
    bool site_credentials = false;
};
RedirectCarry redirect_carry(std::string_view from_url, std::string_view to_url);

// Bytes of a URL's path and query that may not appear raw on the request
// line (controls, space, DEL) percent-encoded.
std::string escape_request_path(std::string_view path);

}  // namespace beanpod::web
