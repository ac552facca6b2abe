#include <curl/curl.h>

#include <algorithm>
#include <optional>

#include "web/curl_exchange.h"
#include "web/curl_share.h"
#include "web/header_block.h"
#include "web/pacing.h"
#include "web/page_text.h"
#include "web/response_head.h"
#include "web/web_request.h"
#include "web/winhttp_status.h"

namespace beanpod::web {
namespace {

using namespace winhttp_status;

// No reply at all ends as the server not answering: a stopped call and one
// that ran out of time included.
Text error_text(ExchangeStep step) {
    switch (step) {
        case ExchangeStep::Platform:
            return Text(kPlatformError);
        case ExchangeStep::Session:
            return Text(kSessionError);
        case ExchangeStep::Target:
            return Text(kConnectError);
        case ExchangeStep::Method:
            return Text(kRequestError);
        case ExchangeStep::Timeouts:
            return Text(kTimeoutsError);
        case ExchangeStep::SiteCredentials:
            return Text(kSiteCredentialsError);
        case ExchangeStep::ProxyCredentials:
            return Text(kProxyCredentialsError);
        case ExchangeStep::Cookies:
            return Text(kCookiesError);
        case ExchangeStep::Redirects:
            return Text(kRedirectsError);
        case ExchangeStep::Headers:
            return Text(kHeadersError);
        case ExchangeStep::Send:
            return Text(kSendError);
        case ExchangeStep::Receive:
        case ExchangeStep::TimedOut:
        case ExchangeStep::Stopped:
            return Text(kReceiveError);
        case ExchangeStep::Done:
            break;
    }
    return {};
}

struct CrackedUrl {
    bool secure = false;
    std::string url;  // what libcurl is asked for
};

// Whether libcurl's URL parser takes the URL. Its verdict on a text never
// changes, and a task asks for the same few addresses over and over: the
// last one it took is remembered per thread.
bool curl_accepts(const std::string& url) {
    thread_local std::string accepted;
    if (!accepted.empty() && url == accepted) return true;
    CURLU* parsed = curl_url();
    if (!parsed) return false;
    const bool valid = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    curl_url_cleanup(parsed);
    if (valid) accepted = url;
    return valid;
}

// Scheme, host and port, and the request path: the URL's path with its
// query, or "/" (without the query) when the URL has no path at all.
std::optional<CrackedUrl> crack_url(std::string_view url) {
    CrackedUrl cracked;
    const Text lower = text::ascii_lower(url.substr(0, 8));
    std::size_t scheme_end = 0;
    if (lower.starts_with("http://")) {
        scheme_end = 7;
    } else if (lower.starts_with("https://")) {
        scheme_end = 8;
        cracked.secure = true;
    } else {
        return std::nullopt;
    }
    std::string_view rest = url.substr(scheme_end);
    const std::size_t authority_end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authority_end);
    if (authority.empty()) return std::nullopt;
    std::string_view path = "/";
    if (authority_end != std::string_view::npos && rest[authority_end] == '/') {
        path = rest.substr(authority_end);
        path = path.substr(0, path.find('#'));
    }
    cracked.url.reserve(scheme_end + authority.size() + path.size());
    cracked.url = cracked.secure ? "https://" : "http://";
    cracked.url += authority;
    cracked.url += escape_request_path(path);
    if (!curl_accepts(cracked.url)) return std::nullopt;
    return cracked;
}

}  // namespace

WinHttpResult WebRequestWinHttp(const WinHttpArgs& args) {
    WinHttpResult result;
    if (!CurlShare::available()) {
        result.status = kPlatformError;
        return result;
    }
    auto cracked = crack_url(text::until_nul(args.url));
    if (!cracked) {
        result.status = kUrlError;
        return result;
    }
    const int method = clamp_method(args.method);
    const Text cookie_text = args.cookies.read();
    const long long seconds = args.timeout_seconds > 0 ? args.timeout_seconds : 30;

    ExchangeRequest request;
    request.url = std::move(cracked->url);
    request.method = method;
    request.send_body = method == 1 || !args.post_text.empty();
    request.body = args.post_text;
    request.header_block = winhttp_header_block(args.extra_headers, method, cookie_text);
    // With a cookie text, cookies that one redirect hop sets travel with the
    // next hop of this call, and are forgotten with it.
    request.cookie_mode = args.cookies.present() ? CookieMode::PerCall : CookieMode::None;
    request.follow_redirects = !args.no_redirect;
    request.proxy = args.proxy;
    request.site_user = args.site_user;
    request.site_password = args.site_password;
    request.proxy_user = args.proxy_user;
    request.proxy_password = args.proxy_password;
    // Every phase gets the same limit: connecting (look-up, TCP, TLS), and
    // each stretch of sending or waiting for the server.
    const long phase_ms = static_cast<long>(std::min<long long>(seconds * 1000, 1LL << 30));
    request.connect_timeout_ms = phase_ms;
    request.stall_timeout_ms = phase_ms;
    const TransportConfig config = transport_config();
    request.overall_timeout_ms = std::max<long>(config.overall_timeout_ms, phase_ms);
    request.max_body_bytes = config.max_body_bytes;
    request.running = args.running;
    request.sent_heads = args.sent_heads;

    ExchangeResult exchange = perform_paced_exchange(request);
    if (exchange.step != ExchangeStep::Done) {
        result.status = error_text(exchange.step);
        return result;
    }
    if (exchange.head.empty()) return result;

    result.status = status_text_of(exchange.head);
    // A body cut short is no success: the caller gets what was read, and the
    // status says that it is incomplete.
    if (exchange.body_cut) result.status = kReadError;
    result.returned_headers = normalise_set_cookie(exchange.head);
    result.returned_cookies = harvest_normalised_cookies(result.returned_headers);
    result.location = location_of(result.returned_headers);
    if (args.auto_merge && args.cookies.present())
        result.returned_cookies = args.cookies.merge(result.returned_cookies);
    result.body_bytes = std::move(exchange.body);
    result.text = page_text_as_gbk(result.body_bytes);
    result.answered = true;
    result.complete = !exchange.body_cut;
    return result;
}

}  // namespace beanpod::web
