#pragma once
// The two HTTP(S) request operations, on libcurl.
//
// Both run on easy handles over one process-wide share (connection cache,
// TLS sessions, DNS), so connections are reused, while every call still
// behaves as its own exchange. HTTP/1.1 always; TLS always verified.

#include <atomic>
#include <functional>
#include <string>
#include <vector>
#include "text/text.h"
#include "web/cookies.h"

namespace beanpod::web {

// The cookie text argument: absent, a plain text of the caller's, or the
// session's shared cookie text. Present (even empty) switches the
// transport's own cookie store off and, with auto_merge, receives the merged
// cookies after the call.
class CookieRef final {
public:
    CookieRef() = default;                              // absent
    CookieRef(Text& text) : text_(&text) {}             // NOLINT: implicit on purpose
    CookieRef(SessionCookies& jar) : session_(&jar) {}  // NOLINT: implicit on purpose

    bool present() const { return text_ || session_; }
    Text read() const;
    // merge_cookies(current, fresh) written back; one locked step for a session.
    Text merge(std::string_view fresh) const;

private:
    Text* text_ = nullptr;
    SessionCookies* session_ = nullptr;
};

struct WebRequestArgs {
    Text url{};
    int method = 0;  // 0 GET, 1 POST, 2 HEAD, 3 PUT, 4 OPTIONS, 5 DELETE, 6 TRACE, 7 CONNECT
    Text post_text{};
    CookieRef cookies{};
    Text extra_headers{};  // lines joined by "\r\n"
    bool no_redirect = false;
    Bytes post_bytes{};
    Text proxy{};  // host:port
    bool auto_merge = true;
    // The running task's flag (Session::task_running). Once it is cleared the
    // request in hand may still finish for a short grace, so that a stopped
    // task completes the item in hand; a reply slower than that ends the
    // request unanswered, within about two seconds. Null: never stopped.
    const std::atomic<bool>* running = nullptr;
    // Test hook: when set, receives every request head exactly as libcurl
    // sent it (request line and header lines), one entry per hop.
    std::vector<Text>* sent_heads = nullptr;
};

struct WebRequestResult {
    Bytes body{};
    Text returned_cookies{};
    Text returned_headers{};
    // A response came back from the server. False means no reply at all
    // (refused, reset, timed out, TLS failure, stopped): never read that as
    // anything JD said.
    bool answered = false;
    // The response's body arrived whole (false when it broke off or ran past
    // TransportConfig::max_body_bytes; `body` then holds what arrived).
    bool complete = false;
};

// The general request: default header block, optional body, whole body back
// as bytes, cookies harvested and merged into `cookies`. No response (refused,
// dead or silent server, untrusted certificate): an empty result with
// `cookies` left exactly as it was.
WebRequestResult WebRequest(const WebRequestArgs& args);

struct WinHttpArgs {
    Text url{};
    int method = 0;
    Text post_text{};
    CookieRef cookies{};
    Text extra_headers{};
    bool no_redirect = false;
    Text site_user{};
    Text site_password{};
    Text proxy{};
    Text proxy_user{};
    Text proxy_password{};
    int timeout_seconds = 0;  // 0 or less: 30 s per phase
    bool auto_merge = true;
    const std::atomic<bool>* running = nullptr;  // as in WebRequestArgs
    std::vector<Text>* sent_heads = nullptr;     // test hook, as in WebRequestArgs
};

struct WinHttpResult {
    Text text{};  // body as GBK text, converted from the page's declared charset
    Text returned_cookies{};
    Text returned_headers{};
    Text location{};
    // "200 OK" after a response; a numbered error text ("701 ...") when the
    // call could not complete; "713 读取数据失败!" when the response's body
    // broke off (text and body then hold what arrived).
    Text status{};
    Bytes body_bytes{};
    bool answered = false;  // a response came back (see WebRequestResult)
    bool complete = false;  // and its body arrived whole
};

// The browser-like request with numbered error texts and the charset step.
// No cookie text: no cookies at all. A cookie text: cookies that redirect
// hops set go with the following hops of this call only.
WinHttpResult WebRequestWinHttp(const WinHttpArgs& args);

// Process-wide transport settings, set once at start-up (and by tests).
struct TransportConfig {
    std::string extra_ca_file;  // PEM file trusted in addition to the system's
    // WebRequest's own time-outs (WebRequestWinHttp takes them per call):
    // connecting (name look-up, TCP and TLS), and the longest stretch in
    // which a started exchange may move no byte at all.
    int connect_timeout_ms = 20000;
    int stall_timeout_ms = 30000;
    // The longest a whole call may take, redirects included, for both
    // operations (WebRequestWinHttp: at least its per-phase time-out): a
    // server that drips a byte now and then never trips the stall limit.
    int overall_timeout_ms = 60000;
    // A reply body past this size is cut off there (complete false).
    std::size_t max_body_bytes = std::size_t{32} << 20;
};
// Sets the configuration (the next TLS connection reads the extra CA file
// and builds a trust store of it; a process that makes no request sets up no
// TLS at all). The first call also sets glibc's allocation thresholds so that
// reply-sized buffers are reused rather than mapped and unmapped for every
// request.
void set_transport_config(const TransportConfig& config);
TransportConfig transport_config();

// The configuration from settings keys, each read through `read` (empty when
// absent): "ca_file", "connect_timeout_ms", "stall_timeout_ms",
// "overall_timeout_ms", "max_body_bytes". A missing, unreadable or
// non-positive number keeps its default.
TransportConfig transport_config_from(const std::function<Text(std::string_view key)>& read);

}  // namespace beanpod::web
