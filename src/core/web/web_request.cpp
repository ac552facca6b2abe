#include "web/web_request.h"

#include "log/log.h"
#include "web/curl_exchange.h"
#include "web/header_block.h"
#include "web/pacing.h"
#include "web/response_head.h"
#include "web/url.h"

namespace beanpod::web {

WebRequestResult WebRequest(const WebRequestArgs& args) {
    WebRequestResult result;
    const int method = clamp_method(args.method);
    const ParsedUrl url = parse_url(args.url);
    // A host that holds URL syntax ("h?q=1" from "http://h?q=1", "a@b") names
    // no machine: it fails as a connection would, rather than being read
    // again by libcurl as a query or as user information.
    if (url.host.empty() || url.host.find_first_of("?#@/\\ \t") != Text::npos || url.port <= 0 ||
        url.port > 65535)
        return result;

    const TransportConfig config = transport_config();
    // A login's cookies travel over TLS only: on plain HTTP anyone on the
    // way could read them and act as the account. A request to an http://
    // address (a role a setting points there) goes without any cookie.
    Text cookie_text = args.cookies.read();
    if (!url.secure && !cookie_text.empty()) {
        log::warning("web", "no cookie sent over plain HTTP to " + url.host);
        cookie_text.clear();
    }

    ExchangeRequest request;
    request.url.reserve(url.host.size() + url.path.size() + 16);
    request.url = url.secure ? "https://" : "http://";
    request.url += url.host;
    request.url += ':';
    request.url += std::to_string(url.port);
    request.url += escape_request_path(url.path);
    request.method = method;
    if (method != 0) {
        request.send_body = true;
        request.body = args.post_bytes.empty() ? std::string_view(args.post_text)
                                               : std::string_view(args.post_bytes);
    }
    request.header_block =
        web_request_header_block(args.extra_headers, method, args.url, cookie_text);
    request.user_agent = request_agent(args.extra_headers);
    // A caller's cookie text replaces the transport's store; without one,
    // every such call shares the process-wide store.
    request.cookie_mode =
        args.cookies.present() || !url.secure ? CookieMode::None : CookieMode::SharedStore;
    request.follow_redirects = !args.no_redirect;
    request.proxy = args.proxy;
    request.connect_timeout_ms = config.connect_timeout_ms;
    request.stall_timeout_ms = config.stall_timeout_ms;
    request.overall_timeout_ms = config.overall_timeout_ms;
    request.max_body_bytes = config.max_body_bytes;
    request.running = args.running;
    request.sent_heads = args.sent_heads;

    ExchangeResult exchange = perform_paced_exchange(request);
    // No response at all: nothing is harvested and the caller's cookie text
    // stays exactly as it was.
    if (exchange.step != ExchangeStep::Done) return result;

    result.returned_headers = normalise_set_cookie(exchange.head);
    result.returned_cookies = harvest_normalised_cookies(result.returned_headers);
    if (args.auto_merge && args.cookies.present())
        result.returned_cookies = args.cookies.merge(result.returned_cookies);
    result.body = std::move(exchange.body);
    result.answered = true;
    result.complete = !exchange.body_cut;
    return result;
}

}  // namespace beanpod::web
