/*
 * Builds form bodies for the maker's HTTP endpoint and posts them, converting each UTF-8 reply to
 * GBK. Every request is made only when a host is configured; with an empty api_host each call
 * returns an empty result. The gift upload and the report query both carry an MD5 sign taken over
 * label-value pairs, using the same percent-encoded values and the same timestamp that appear in
 * the body. The version check takes a separate request path with its own time-out and reads the
 * reply as JSON.
 */
#include "service/maker_service.h"

#include "script/json_doc.h"
#include "service/md5_hex.h"
#include "settings/settings.h"
#include "text/charset.h"
#include "web/encodings.h"
#include "web/header_block.h"
#include "web/web_request.h"

namespace beanpod::service {
namespace {

constexpr std::string_view kEndpointSection = settings::Settings::kEndpointSection;
constexpr std::string_view kBeans = "\xBE\xA9\xB6\xB9";  // 京豆

// Prize texts and keywords travel as percent-encoded UTF-8 with letters,
// digits, "-" and "." kept; the sign is made over the same encoded text.
Text encode_value(std::string_view text) {
    return web::url_encode(text, /*keep_plain=*/true, /*as_utf8=*/true);
}

}  // namespace

MakerService::MakerService(MakerConfig config) : config_(std::move(config)) {}

// Each sign label is read from the endpoint section and falls back to the plain word when the
// setting is absent.
MakerConfig MakerService::config_from(const settings::Settings& settings) {
    MakerConfig config;
    config.api_host = settings.endpoint(settings::Role::MAKER_API);
    auto label = [&](std::string_view key, std::string_view fallback) {
        return settings.read_value(kEndpointSection, key, fallback);
    };
    config.labels.gift = label(SignLabelKeys::gift, "gift");
    config.labels.shopid = label(SignLabelKeys::shopid, "shopid");
    config.labels.t = label(SignLabelKeys::t, "t");
    config.labels.prize = label(SignLabelKeys::prize, "prize");
    config.labels.keyword = label(SignLabelKeys::keyword, "keyword");
    config.labels.page = label(SignLabelKeys::page, "page");
    return config;
}

Text MakerService::endpoint_url() const {
    return "http://" + config_.api_host + "/jingdong/get.php";
}

Text MakerService::post(const Text& body, const std::atomic<bool>* running) const {
    if (config_.api_host.empty()) return {};
    // No cookie text: the maker's service never sees the JD session.
    web::WebRequestArgs args;
    args.url = endpoint_url();
    args.method = 1;
    args.post_text = body;
    args.running = running;
    return text::utf8_to_gbk(web::WebRequest(args).body);
}

// An empty or unparsable reply leaves version empty, and that case counts as up to date.
VersionCheck MakerService::check_version() const {
    VersionCheck check;
    if (config_.api_host.empty()) return check;
    // The check runs before the window exists, so it must give up quickly on
    // a host that swallows packets: the request with per-phase time-outs,
    // sending the header lines of the general request (and its agent) with
    // the values it gives them.
    const Text url = endpoint_url();
    web::WinHttpArgs args;
    args.url = url;
    args.method = 1;
    args.post_text = "function=version";
    // The general request's header block and agent are added by hand, so both request paths
    // present the same headers.
    args.extra_headers = web::web_request_header_block({}, args.method, url, {}) +
                         "\r\nUser-Agent: " + web::request_agent({});
    args.timeout_seconds = config_.version_timeout_seconds;
    const web::WinHttpResult reply = web::WebRequestWinHttp(args);
    script::JsonDoc doc;
    doc.parse(text::utf8_to_gbk(reply.body_bytes));
    check.version = doc.get_text("version");
    check.data = doc.get_text("data");
    check.up_to_date = check.version.empty() || check.version == kOwnVersion;
    return check;
}

Text MakerService::upload_body(std::string_view shop_id, std::string_view prize,
                               std::string_view t) const {
    // The gift flag is "0" when the prize text contains kBeans and "1" otherwise.
    const Text gift = text::gbk_contains(prize, kBeans) ? "0" : "1";
    const Text encoded_prize = encode_value(prize);
    const SignLabels& l = config_.labels;
    // The sign pairs run in the order gift, shopid, t, prize, which is not the body's order. With
    // the fallback labels, shop "12", t "1700" and prize "A" give "gift1shopid12t1700prizeA".
    const Text sign_text =
        l.gift + gift + l.shopid + Text(shop_id) + l.t + Text(t) + l.prize + encoded_prize;
    return "function=add&t=" + Text(t) + "&shopid=" + Text(shop_id) + "&prize=" + encoded_prize +
           "&gift=" + gift + "&sign=" + md5_hex(sign_text);
}

Text MakerService::report_body(std::string_view page, std::string_view keyword,
                               std::string_view t) const {
    const Text encoded_keyword = encode_value(keyword);
    const SignLabels& l = config_.labels;
    // With the fallback labels, page "2", keyword "x" and t "1700" sign "keywordxt1700page2".
    const Text sign_text = l.keyword + encoded_keyword + l.t + Text(t) + l.page + Text(page);
    return "function=getreport&page=" + Text(page) + "&keyword=" + encoded_keyword +
           "&sign=" + md5_hex(sign_text) + "&t=" + Text(t);
}

Text MakerService::upload_gift(std::string_view shop_id, std::string_view prize,
                               const std::atomic<bool>* running) const {
    if (config_.api_host.empty()) return {};
    // One timestamp is taken and used for both the body's t and the sign, so the two always agree.
    return post(upload_body(shop_id, prize, web::timestamp_ms()), running);
}

Text MakerService::request_report_page(std::string_view page, std::string_view keyword) const {
    if (config_.api_host.empty()) return {};
    // No running flag is given here, so the caller cannot stop this request early.
    return post(report_body(page, keyword, web::timestamp_ms()), nullptr);
}

}  // namespace beanpod::service
