#include <curl/curl.h>

#include <algorithm>
#include <optional>

#include "web/curl_exchange.h"
#include "web/curl_share.h"
#include "web/pacing.h"
#include "web/header_block.h"
#include "web/page_text.h"
#include "web/response_head.h"
#include "web/web_request.h"

namespace beanpod::web {
namespace {

constexpr std::string_view kPlatformError = "700 当前系统不支持WinHttp服务!";
constexpr std::string_view kUrlError = "701 解析URL地址失败!";

Text error_text(ExchangeStep step) {
    switch (step) {
        case ExchangeStep::Platform:
            return Text(kPlatformError);
        case ExchangeStep::Session:
            return "702 创建WinHttp会话失败!";
        case ExchangeStep::Target:
            return "703 创建WinHttp连接失败!";
        case ExchangeStep::Method:
            return "704 创建WinHttp请求失败!";
        case ExchangeStep::Timeouts:
            return "705 设置超时时间失败!";
        case ExchangeStep::SiteCredentials:
            return "706 设置网站凭证失败!";
        case ExchangeStep::ProxyCredentials:
            return "707 设置代理凭证失败!";
        case ExchangeStep::Cookies:
            return "708 禁止自动设置Cookies失败!";
        case ExchangeStep::Redirects:
            return "709 重定向设置失败!";
        case ExchangeStep::Headers:
            return "710 设置协议头失败!";
        case ExchangeStep::Send:
            return "711 发送请求失败!";
        case ExchangeStep::Receive:
            return "712 服务器未响应!";
        case ExchangeStep::Done:
            break;
    }
    return {};
}

struct CrackedUrl {
    bool secure = false;
    std::string url;  // what libcurl is asked for
};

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
    cracked.url = (cracked.secure ? "https://" : "http://") + std::string(authority) +
                  escape_request_path(path);

    CURLU* parsed = curl_url();
    if (!parsed) return std::nullopt;
    const bool valid = curl_url_set(parsed, CURLUPART_URL, cracked.url.c_str(), 0) == CURLUE_OK;
    curl_url_cleanup(parsed);
    if (!valid) return std::nullopt;
    return cracked;
}

}  // namespace

WinHttpResult WebRequestWinHttp(const WinHttpArgs& args) {
    WinHttpResult result;
    if (!CurlShare::available()) {
        result.status = kPlatformError;
        return result;
    }
    const auto cracked = crack_url(text::until_nul(args.url));
    if (!cracked) {
        result.status = kUrlError;
        return result;
    }
    const int method = clamp_method(args.method);
    const Text cookie_text = args.cookies.read();
    const long long seconds = args.timeout_seconds > 0 ? args.timeout_seconds : 30;

    ExchangeRequest request;
    request.url = cracked->url;
    request.method = method;
    request.send_body = method == 1 || !args.post_text.empty();
    request.body = args.post_text;
    request.header_lines =
        header_lines(winhttp_header_block(args.extra_headers, method, cookie_text));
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
    if (exchange.body_cut) result.status = "713 读取数据失败!";
    result.returned_headers = normalise_set_cookie(exchange.head);
    result.returned_cookies = harvest_cookies(result.returned_headers);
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
