#include "web/curl_exchange.h"

#include <chrono>
#include <cstdio>
#include <memory>

#include "web/curl_share.h"
#include "web/extra_ca.h"
#include "web/header_block.h"

namespace beanpod::web {
namespace {

struct Sink {
    using Clock = std::chrono::steady_clock;
    Clock::time_point last_activity = Clock::now();
    curl_off_t last_down = 0;
    curl_off_t last_up = 0;
    std::chrono::milliseconds stall_limit{30000};
    CURL* easy = nullptr;
    Text head;
    bool head_complete = false;
    int status = 0;
    Bytes body;
    std::vector<Text>* sent_heads = nullptr;

    void start_hop() {
        last_activity = Clock::now();
        last_down = last_up = 0;
        head.clear();
        head_complete = false;
        status = 0;
        body.clear();
    }
};

// Only the final response counts: a status line starts a new head (and
// drops the body of the response before it, such as a redirect's).
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    sink->last_activity = Sink::Clock::now();
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.substr(0, 5) == "HTTP/") {
        sink->head.clear();
        sink->body.clear();
        sink->head_complete = false;
        std::size_t space = line.find(' ');
        sink->status = space == std::string_view::npos
                           ? 0
                           : std::atoi(Text(line.substr(space + 1, 3)).c_str());
    }
    sink->head.append(line);
    sink->head += "\r\n";
    // The blank line ends a head; an interim 1xx head is not the response.
    if (line.empty() && !(sink->status >= 100 && sink->status < 200)) sink->head_complete = true;
    return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    sink->last_activity = Sink::Clock::now();
    sink->body.append(data, size * count);
    return size * count;
}

// A stall is a stretch without a byte in either direction. libcurl's own
// low-speed check averages over several seconds, which lets a server that
// sent a little and then fell silent hang on far longer than the limit.
int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto* sink = static_cast<Sink*>(user);
    const auto now = Sink::Clock::now();
    // Until the request has gone out, the connect time-out is in charge: a
    // TLS handshake moves no body bytes.
    long sent = 0;
    curl_easy_getinfo(sink->easy, CURLINFO_REQUEST_SIZE, &sent);
    if (sent == 0) {
        sink->last_activity = now;
        return 0;
    }
    if (down != sink->last_down || up != sink->last_up) {
        sink->last_down = down;
        sink->last_up = up;
        sink->last_activity = now;
        return 0;
    }
    if (now - sink->last_activity < sink->stall_limit) return 0;
    return 1;  // ends the transfer with CURLE_ABORTED_BY_CALLBACK
}

int on_debug(CURL*, curl_infotype type, char* data, std::size_t size, void* user) {
    auto* sink = static_cast<Sink*>(user);
    if (type == CURLINFO_HEADER_OUT && sink->sent_heads) sink->sent_heads->emplace_back(data, size);
    return 0;
}

// One easy handle per thread and cookie mode, reset between calls: a fresh
// handle costs libcurl a new internal multi handle each time, about as much
// as a whole exchange on a reused connection. A reset clears every option;
// what it keeps is the connection cache it borrows from the share and, for
// the per-call store, the cookies, which are erased after each call.
class EasyPool final {
public:
    ~EasyPool() {
        for (CURL* easy : handles_) {
            if (easy) curl_easy_cleanup(easy);
        }
    }
    CURL* take(CookieMode mode) {
        auto index = static_cast<std::size_t>(mode);
        CURL* easy = handles_[index];
        handles_[index] = nullptr;
        if (easy) {
            // libcurl 7.88 leaks the cookie file list on a reset; clearing it
            // first frees it. A per-call store was emptied on return and the
            // share's store is left alone.
            curl_easy_setopt(easy, CURLOPT_COOKIEFILE, static_cast<const char*>(nullptr));
            curl_easy_reset(easy);
            return easy;
        }
        return curl_easy_init();
    }
    void give_back(CookieMode mode, CURL* easy) {
        if (mode == CookieMode::PerCall) curl_easy_setopt(easy, CURLOPT_COOKIELIST, "ALL");
        auto index = static_cast<std::size_t>(mode);
        if (handles_[index]) {
            curl_easy_cleanup(easy);  // a nested call's handle
        } else {
            handles_[index] = easy;
        }
    }

private:
    CURL* handles_[3] = {nullptr, nullptr, nullptr};
};

thread_local EasyPool easy_pool;

class PooledEasy final {
public:
    explicit PooledEasy(CookieMode mode) : mode_(mode), easy_(easy_pool.take(mode)) {}
    ~PooledEasy() {
        if (easy_) easy_pool.give_back(mode_, easy_);
    }
    PooledEasy(const PooledEasy&) = delete;
    PooledEasy& operator=(const PooledEasy&) = delete;
    CURL* get() const { return easy_; }

private:
    CookieMode mode_;
    CURL* easy_;
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

constexpr int kMaxRedirects = 10;

// Host name of an absolute URL, lowercased; empty when it does not parse.
std::string host_of(const std::string& url) {
    std::string host;
    CURLU* parsed = curl_url();
    if (!parsed) return host;
    char* part = nullptr;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
        host = text::ascii_lower(part);
        curl_free(part);
    }
    curl_url_cleanup(parsed);
    return host;
}

std::string_view header_name(std::string_view line) {
    std::size_t end = line.find_first_of(":;");
    std::string_view name = line.substr(0, end);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    return name;
}

// ASCII letters compared without case; any other byte as it is. Called for
// every header line of every request, so it builds no lowered copies.
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool has_header(const std::vector<Text>& lines, std::string_view name) {
    for (const Text& line : lines) {
        if (same_name(text::until_nul(header_name(line)), name)) return true;
    }
    return false;
}

bool append(std::unique_ptr<curl_slist, ListDeleter>& list, const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown) return false;
    list.release();
    list.reset(grown);
    return true;
}

// The header list that makes libcurl send exactly our lines: a line with an
// empty value is written "Name;" (libcurl would take "Name:" as "do not
// send"), and libcurl's own Accept, Expect and Content-Type are switched off
// unless the block names them.
// On a hop to another host the caller's Cookie and Authorization lines stay
// behind (the session's cookies are for the host the caller named), and so
// does a Host line of the caller's, which would name the wrong host.
bool stays_with_first_host(std::string_view line) {
    const Text name = text::ascii_lower(header_name(line));
    return name == "cookie" || name == "authorization" || name == "host";
}

bool is_cookie_line(std::string_view line) {
    return text::ascii_lower(header_name(line)) == "cookie";
}

// The values of the caller's Cookie lines, joined by "; ".
std::string caller_cookie_value(const std::vector<Text>& lines) {
    std::string value;
    for (const Text& line : lines) {
        if (!is_cookie_line(line)) continue;
        const std::size_t colon = line.find(':');
        if (colon == Text::npos) continue;
        const Text part = text::trim(std::string_view(line).substr(colon + 1));
        if (part.empty()) continue;
        if (!value.empty()) value += "; ";
        value += part;
    }
    return value;
}

// cookie_line false: without the caller's Cookie lines, which then travel
// through CURLOPT_COOKIE.
std::unique_ptr<curl_slist, ListDeleter> curl_header_list(const ExchangeRequest& request,
                                                          bool same_host, bool cookie_line,
                                                          bool& ok) {
    std::unique_ptr<curl_slist, ListDeleter> list;
    ok = true;
    for (const Text& line : request.header_lines) {
        if (!same_host && stays_with_first_host(line)) continue;
        if (!cookie_line && is_cookie_line(line)) continue;
        std::string_view view = line;
        while (!view.empty() && view.back() == ' ') view.remove_suffix(1);
        std::string entry = !view.empty() && view.back() == ':'
                                ? Text(view.substr(0, view.size() - 1)) + ";"
                                : line;
        ok = ok && append(list, entry);
    }
    if (!has_header(request.header_lines, "Accept")) ok = ok && append(list, "Accept:");
    if (!has_header(request.header_lines, "Expect")) ok = ok && append(list, "Expect:");
    if (request.send_body && !has_header(request.header_lines, "Content-Type"))
        ok = ok && append(list, "Content-Type:");
    return list;
}

bool is_send_failure(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SEND_ERROR:
        case CURLE_PROXY:
            return true;
        default:
            return false;
    }
}

#define SET_OR_FAIL(option, value, failed_step)                  \
    do {                                                         \
        if (curl_easy_setopt(easy, option, value) != CURLE_OK) { \
            result.step = failed_step;                           \
            return result;                                       \
        }                                                        \
    } while (false)

}  // namespace

std::string escape_request_path(std::string_view path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F) {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

ExchangeResult perform_exchange(const ExchangeRequest& request) {
    ExchangeResult result;
    Sink sink;
    sink.sent_heads = request.sent_heads;
    if (!CurlShare::available()) {
        result.step = ExchangeStep::Platform;
        return result;
    }
    PooledEasy handle(request.cookie_mode);
    CURL* easy = handle.get();
    sink.easy = easy;
    CURLSH* share = request.cookie_mode == CookieMode::SharedStore
                        ? CurlShare::with_cookie_store()
                        : CurlShare::without_cookie_store();
    if (!easy || !share || curl_easy_setopt(easy, CURLOPT_SHARE, share) != CURLE_OK) {
        result.step = ExchangeStep::Session;
        return result;
    }

    SET_OR_FAIL(CURLOPT_NOSIGNAL, 1L, ExchangeStep::Session);
    SET_OR_FAIL(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1),
                ExchangeStep::Session);
    SET_OR_FAIL(CURLOPT_PROTOCOLS_STR, "http,https", ExchangeStep::Session);
    SET_OR_FAIL(CURLOPT_REDIR_PROTOCOLS_STR, "http,https", ExchangeStep::Session);
    SET_OR_FAIL(CURLOPT_SSL_VERIFYPEER, 1L, ExchangeStep::Session);
    SET_OR_FAIL(CURLOPT_SSL_VERIFYHOST, 2L, ExchangeStep::Session);
    // Trust comes from the process-wide store the callback hands each new
    // connection; libcurl then reads no CA file of its own.
    if (curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &use_trust_store) == CURLE_OK) {
        SET_OR_FAIL(CURLOPT_CAINFO, static_cast<const char*>(nullptr), ExchangeStep::Session);
        SET_OR_FAIL(CURLOPT_CAPATH, static_cast<const char*>(nullptr), ExchangeStep::Session);
        // libcurl's own store cache (7.87 on) would keep handing a handle the
        // store of an earlier setting; a libcurl without one refuses the option.
        curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    } else if (has_extra_ca()) {
        result.step = ExchangeStep::Session;  // the extra CA cannot be trusted
        return result;
    }
    // An empty proxy also keeps libcurl away from the *_proxy variables.
    SET_OR_FAIL(CURLOPT_PROXY, request.proxy.c_str(), ExchangeStep::Session);
    if (!request.proxy.empty())
        SET_OR_FAIL(CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP), ExchangeStep::Session);
    SET_OR_FAIL(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L, ExchangeStep::Session);
    SET_OR_FAIL(CURLOPT_HEADERFUNCTION, &on_header, ExchangeStep::Session);
    SET_OR_FAIL(CURLOPT_HEADERDATA, &sink, ExchangeStep::Session);
    SET_OR_FAIL(CURLOPT_WRITEFUNCTION, &on_body, ExchangeStep::Session);
    SET_OR_FAIL(CURLOPT_WRITEDATA, &sink, ExchangeStep::Session);
    if (request.sent_heads) {
        SET_OR_FAIL(CURLOPT_DEBUGFUNCTION, &on_debug, ExchangeStep::Session);
        SET_OR_FAIL(CURLOPT_DEBUGDATA, &sink, ExchangeStep::Session);
        SET_OR_FAIL(CURLOPT_VERBOSE, 1L, ExchangeStep::Session);
    }

    SET_OR_FAIL(CURLOPT_URL, request.url.c_str(), ExchangeStep::Target);

    const int first_method = clamp_method(request.method);
    if (first_method == 2) {
        SET_OR_FAIL(CURLOPT_NOBODY, 1L, ExchangeStep::Method);
    } else if (request.send_body) {
        SET_OR_FAIL(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()),
                    ExchangeStep::Method);
        // Never a null pointer: libcurl would read the body from stdin then.
        SET_OR_FAIL(CURLOPT_POSTFIELDS, request.body.empty() ? "" : request.body.data(),
                    ExchangeStep::Method);
        // POST stays libcurl's own method, so that a redirect below can turn it into a GET.
        if (first_method != 1)
            SET_OR_FAIL(CURLOPT_CUSTOMREQUEST, method_verb(first_method).data(),
                        ExchangeStep::Method);
    } else if (first_method != 0) {
        SET_OR_FAIL(CURLOPT_CUSTOMREQUEST, method_verb(first_method).data(), ExchangeStep::Method);
    }

    SET_OR_FAIL(CURLOPT_CONNECTTIMEOUT_MS, request.connect_timeout_ms, ExchangeStep::Timeouts);
    sink.stall_limit = std::chrono::milliseconds(request.stall_timeout_ms);
    SET_OR_FAIL(CURLOPT_XFERINFOFUNCTION, &on_progress, ExchangeStep::Timeouts);
    SET_OR_FAIL(CURLOPT_XFERINFODATA, &sink, ExchangeStep::Timeouts);
    SET_OR_FAIL(CURLOPT_NOPROGRESS, 0L, ExchangeStep::Timeouts);

    if (!request.site_user.empty() && !request.site_password.empty()) {
        SET_OR_FAIL(CURLOPT_HTTPAUTH, static_cast<unsigned long>(CURLAUTH_BASIC),
                    ExchangeStep::SiteCredentials);
        SET_OR_FAIL(CURLOPT_USERNAME, request.site_user.c_str(), ExchangeStep::SiteCredentials);
        SET_OR_FAIL(CURLOPT_PASSWORD, request.site_password.c_str(), ExchangeStep::SiteCredentials);
    }
    if (!request.proxy_user.empty() && !request.proxy_password.empty()) {
        SET_OR_FAIL(CURLOPT_PROXYAUTH, static_cast<unsigned long>(CURLAUTH_BASIC),
                    ExchangeStep::ProxyCredentials);
        SET_OR_FAIL(CURLOPT_PROXYUSERNAME, request.proxy_user.c_str(),
                    ExchangeStep::ProxyCredentials);
        SET_OR_FAIL(CURLOPT_PROXYPASSWORD, request.proxy_password.c_str(),
                    ExchangeStep::ProxyCredentials);
    }
    // "" switches the cookie engine on without reading a file: the share's
    // store, or one that ends with this handle.
    if (request.cookie_mode != CookieMode::None)
        SET_OR_FAIL(CURLOPT_COOKIEFILE, "", ExchangeStep::Cookies);

    // Redirects are followed here rather than by libcurl, which drops the
    // caller's Cookie line whenever the port or scheme changes (an http
    // address answered by https on the same host would lose the session).
    SET_OR_FAIL(CURLOPT_FOLLOWLOCATION, 0L, ExchangeStep::Redirects);

    if (!request.user_agent.empty())
        SET_OR_FAIL(CURLOPT_USERAGENT, request.user_agent.c_str(), ExchangeStep::Headers);
    bool list_ok = false;
    auto same_host_list = curl_header_list(request, true, true, list_ok);
    if (!list_ok) {
        result.step = ExchangeStep::Headers;
        return result;
    }
    std::unique_ptr<curl_slist, ListDeleter> other_host_list;  // made on the first such hop
    std::unique_ptr<curl_slist, ListDeleter> store_hop_list;   // likewise
    const std::string caller_cookie = caller_cookie_value(request.header_lines);
    SET_OR_FAIL(CURLOPT_HTTPHEADER, same_host_list.get(), ExchangeStep::Headers);

    std::string first_host;  // looked up on the first redirect only
    std::string url = request.url;
    int method = clamp_method(request.method);
    for (int hop = 0;; ++hop) {
        if (hop > 0) sink.start_hop();
        result.code = curl_easy_perform(easy);
        if (result.code != CURLE_OK) break;
        char* next = nullptr;
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &next);
        const bool redirect =
            status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        if (!request.follow_redirects || !redirect || !next) {
            result.head = std::move(sink.head);
            result.body = std::move(sink.body);
            return result;
        }
        url = next;
        const Text scheme = text::ascii_lower(std::string_view(url).substr(0, 8));
        if (hop + 1 > kMaxRedirects ||
            !(scheme.starts_with("http://") || scheme.starts_with("https://"))) {
            result.step = ExchangeStep::Receive;  // as a transport that gives up on the chain
            return result;
        }
        if (hop == 0) first_host = host_of(request.url);
        const bool same_host = host_of(url) == first_host;
        if (!same_host && !other_host_list) {
            other_host_list = curl_header_list(request, false, true, list_ok);
            if (!list_ok) {
                result.step = ExchangeStep::Headers;
                return result;
            }
        }
        // A later hop on the first host with a cookie store: the cookies
        // that earlier hops set and the caller's go out in one Cookie line
        // (libcurl appends CURLOPT_COOKIE to its own), never in two, of
        // which a server would read only the first.
        const bool one_cookie_line =
            same_host && request.cookie_mode != CookieMode::None && !caller_cookie.empty();
        if (one_cookie_line && !store_hop_list) {
            store_hop_list = curl_header_list(request, true, false, list_ok);
            if (!list_ok) {
                result.step = ExchangeStep::Headers;
                return result;
            }
        }
        curl_slist* hop_list = !same_host        ? other_host_list.get()
                               : one_cookie_line ? store_hop_list.get()
                                                 : same_host_list.get();
        bool ok = curl_easy_setopt(easy, CURLOPT_URL, url.c_str()) == CURLE_OK &&
                  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, hop_list) == CURLE_OK &&
                  curl_easy_setopt(easy, CURLOPT_COOKIE,
                                   one_cookie_line ? caller_cookie.c_str() : nullptr) == CURLE_OK;
        if (!same_host) {
            // Site credentials are for the first host only, too.
            ok = ok && curl_easy_setopt(easy, CURLOPT_USERNAME, nullptr) == CURLE_OK &&
                 curl_easy_setopt(easy, CURLOPT_PASSWORD, nullptr) == CURLE_OK;
        }
        // As browsers do: 301 and 302 turn a POST into a GET, 303 turns
        // everything but HEAD into a GET; 307 and 308 repeat the request.
        if ((method == 1 && (status == 301 || status == 302)) || (status == 303 && method != 2)) {
            method = 0;
            ok = ok && curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr) == CURLE_OK &&
                 curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L) == CURLE_OK;
        }
        if (!ok) {
            result.step = ExchangeStep::Redirects;
            return result;
        }
    }

    long request_size = 0;
    curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &request_size);
    if (is_send_failure(result.code) || request_size == 0) {
        result.step = ExchangeStep::Send;
    } else if (!sink.head_complete) {
        result.step = ExchangeStep::Receive;
    } else {
        result.body_cut = true;
        result.head = std::move(sink.head);
        result.body = std::move(sink.body);
    }
    return result;
}

}  // namespace beanpod::web
