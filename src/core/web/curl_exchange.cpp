#include "web/curl_exchange.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "log/log.h"
#include "web/curl_share.h"
#include "web/extra_ca.h"
#include "web/header_block.h"

namespace beanpod::web {
namespace {

using Clock = std::chrono::steady_clock;

// How long the request in hand may still run once its task was told to
// stop. A stop ends a task after the item in hand, and a reply on its way
// completes that item rather than turning it into a network failure; a
// server that dawdles past this is cut off, unanswered.
constexpr std::chrono::milliseconds kStopGrace{800};

struct Sink {
    Clock::time_point last_activity = Clock::now();
    Clock::time_point deadline = Clock::time_point::max();
    curl_off_t last_down = 0;
    curl_off_t last_up = 0;
    std::chrono::milliseconds stall_limit{30000};
    const std::atomic<bool>* running = nullptr;
    std::size_t max_body = 0;
    CURL* easy = nullptr;
    Text head;
    bool head_complete = false;
    int status = 0;
    Bytes body;
    bool body_started = false;
    bool request_sent = false;  // of this hop
    bool over_limit = false;
    bool stopped = false;
    bool expired = false;
    // When this exchange first saw its task's stop; the epoch until then.
    // Kept across redirect hops: the grace is the whole request's.
    Clock::time_point stop_seen{};
    char error[CURL_ERROR_SIZE] = {};
    std::vector<Text>* sent_heads = nullptr;

    void start_hop() {
        last_activity = Clock::now();
        last_down = last_up = 0;
        head.clear();
        head_complete = false;
        status = 0;
        body.clear();
        body_started = false;
        request_sent = false;
        error[0] = '\0';
    }
};

// Only the final response counts: a status line starts a new head (and
// drops the body of the response before it, such as a redirect's).
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    sink->last_activity = Clock::now();
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.substr(0, 5) == "HTTP/") {
        sink->head.clear();
        sink->body.clear();
        sink->body_started = false;
        sink->head_complete = false;
        std::size_t space = line.find(' ');
        sink->status = space == std::string_view::npos
                           ? 0
                           : static_cast<int>(text::leading_integer(line.substr(space + 1, 3)));
    }
    sink->head.append(line);
    sink->head += "\r\n";
    // The blank line ends a head; an interim 1xx head is not the response.
    if (line.empty() && !(sink->status >= 100 && sink->status < 200)) sink->head_complete = true;
    return size * count;
}

// The body is grown once: to its announced length when the server gives
// one. A body past the limit, announced or arriving, ends the transfer
// (libcurl reports a write error) and counts as cut off.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t n = size * count;
    sink->last_activity = Clock::now();
    if (!sink->body_started) {
        sink->body_started = true;
        curl_off_t announced = -1;
        if (curl_easy_getinfo(sink->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) ==
                CURLE_OK &&
            announced > 0) {
            if (static_cast<std::uint64_t>(announced) > sink->max_body) {
                sink->over_limit = true;
                return 0;
            }
            sink->body.reserve(static_cast<std::size_t>(announced));
        }
    }
    if (n > sink->max_body - sink->body.size()) {
        sink->over_limit = true;
        return 0;
    }
    sink->body.append(data, n);
    return n;
}

// Called by libcurl often while bytes move and about once a second while
// none do. Ends the transfer (CURLE_ABORTED_BY_CALLBACK) when the caller's
// task was stopped and the grace for the request in hand ran out, the whole
// call ran out of time, or nothing moved for the stall limit. libcurl's own low-speed check
// averages over several seconds, which lets a server that sent a little and then fell silent hang
// on far longer than the limit.
int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto* sink = static_cast<Sink*>(user);
    const auto now = Clock::now();
    if (sink->running && !sink->running->load(std::memory_order_relaxed)) {
        if (sink->stop_seen == Clock::time_point{}) {
            sink->stop_seen = now;
        } else if (now - sink->stop_seen >= kStopGrace) {
            sink->stopped = true;
            return 1;
        }
    }
    if (now >= sink->deadline) {
        sink->expired = true;
        return 1;
    }
    // Until the request has gone out, the connect time-out is in charge: a
    // TLS handshake moves no body bytes.
    if (!sink->request_sent) {
        long sent = 0;
        curl_easy_getinfo(sink->easy, CURLINFO_REQUEST_SIZE, &sent);
        if (sent == 0) {
            sink->last_activity = now;
            return 0;
        }
        sink->request_sent = true;
    }
    if (down != sink->last_down || up != sink->last_up) {
        sink->last_down = down;
        sink->last_up = up;
        sink->last_activity = now;
        return 0;
    }
    return now - sink->last_activity < sink->stall_limit ? 0 : 1;
}

int on_debug(CURL*, curl_infotype type, char* data, std::size_t size, void* user) {
    auto* sink = static_cast<Sink*>(user);
    if (type == CURLINFO_HEADER_OUT && sink->sent_heads) sink->sent_heads->emplace_back(data, size);
    return 0;
}

// One easy handle per thread and cookie mode, kept between calls: a fresh
// handle costs libcurl a new internal multi handle each time, about as much
// as a whole exchange on a reused connection. A handle is reset (every
// option cleared) before a call unless it is still set up for a plain call
// (see is_plain) and the call is plain too. A reset keeps the connection
// cache the handle borrows from the share and, for the per-call store, the
// cookies, which are erased after each call.
class EasyPool final {
public:
    struct Slot {
        CURL* easy = nullptr;
        bool fresh = true;    // no option set since curl_easy_init
        bool set_up = false;  // the options of a plain call, and nothing else
    };
    ~EasyPool() {
        for (const Slot& slot : slots_) {
            if (slot.easy) curl_easy_cleanup(slot.easy);
        }
    }
    Slot take(CookieMode mode) {
        Slot& pooled = slots_[static_cast<std::size_t>(mode)];
        Slot slot = pooled;
        pooled = Slot{};
        if (!slot.easy) slot = Slot{curl_easy_init(), true, false};
        return slot;
    }
    void give_back(CookieMode mode, const Slot& slot) {
        if (mode == CookieMode::PerCall) curl_easy_setopt(slot.easy, CURLOPT_COOKIELIST, "ALL");
        Slot& pooled = slots_[static_cast<std::size_t>(mode)];
        if (pooled.easy) {
            curl_easy_cleanup(slot.easy);  // a nested call's handle
        } else {
            pooled = slot;
        }
    }

private:
    Slot slots_[3];
};

thread_local EasyPool easy_pool;

class PooledEasy final {
public:
    explicit PooledEasy(CookieMode mode) : mode_(mode), slot_(easy_pool.take(mode)) {}
    ~PooledEasy() {
        if (slot_.easy) easy_pool.give_back(mode_, slot_);
    }
    PooledEasy(const PooledEasy&) = delete;
    PooledEasy& operator=(const PooledEasy&) = delete;
    CURL* get() const { return slot_.easy; }
    bool set_up_for_plain_calls() const { return slot_.set_up; }
    // Clears every option a call before this one set.
    void reset() {
        slot_.set_up = false;
        if (!slot_.easy || slot_.fresh) return;
        // libcurl 7.88 leaks the cookie file list on a reset; clearing it
        // first frees it. A per-call store was emptied on return and the
        // share's store is left alone.
        curl_easy_setopt(slot_.easy, CURLOPT_COOKIEFILE, static_cast<const char*>(nullptr));
        curl_easy_reset(slot_.easy);
    }
    // Whether the options now set are a plain call's and nothing else.
    void mark(bool set_up_for_plain_calls) {
        slot_.fresh = false;
        slot_.set_up = set_up_for_plain_calls;
    }

private:
    CookieMode mode_;
    EasyPool::Slot slot_;
};

// Options set one after another; the first refusal sticks.
class Options final {
public:
    explicit Options(CURL* easy) : easy_(easy) {}
    template <typename T>
    Options& set(CURLoption option, T value) {
        if (ok_ && curl_easy_setopt(easy_, option, value) != CURLE_OK) ok_ = false;
        return *this;
    }
    bool ok() const { return ok_; }

private:
    CURL* easy_;
    bool ok_ = true;
};

constexpr int kMaxRedirects = 10;

// Scheme and host of an absolute URL, the host lowercased; empty host when
// it does not parse.
struct Origin {
    bool secure = false;
    std::string host;
};

Origin origin_of(std::string_view url) {
    Origin origin;
    origin.secure = text::ascii_lower(url.substr(0, 8)) == "https://";
    CURLU* parsed = curl_url();
    if (!parsed) return origin;
    char* part = nullptr;
    if (curl_url_set(parsed, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
        origin.host = text::ascii_lower(part);
        curl_free(part);
    }
    curl_url_cleanup(parsed);
    return origin;
}

bool carries(const Origin& from, const Origin& to) {
    const bool downgrade = from.secure && !to.secure;
    return !from.host.empty() && to.host == from.host && !downgrade;
}

// The name of a header line (lines of a header block hold no NUL): the text
// before its first ":" or ";", without the spaces before that.
std::string_view header_name(std::string_view line) {
    std::size_t end = 0;
    while (end < line.size() && line[end] != ':' && line[end] != ';') ++end;
    std::string_view name = line.substr(0, end);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    return name;
}

// A header list in memory of our own. libcurl only reads the nodes of a
// CURLOPT_HTTPHEADER list, for as long as the transfer runs, so the lines
// live in one buffer and the nodes in one array rather than in two
// allocations of libcurl's per line. Filled in place: the nodes point into
// the buffer, so a list is never moved once finished.
class HeaderList final {
public:
    HeaderList() = default;
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;

    void reserve(std::size_t bytes, std::size_t lines) {
        text_.reserve(bytes);
        starts_.reserve(lines);
    }
    // A line break left inside a line (a lone CR or LF, which the block's
    // "\r\n" split does not cut at) would let the rest of the line go out
    // as a header of its own: it goes as a space.
    void add(std::string_view line, std::string_view tail = {}) {
        const std::size_t start = text_.size();
        starts_.push_back(start);
        text_.append(line);
        text_.append(tail);
        for (std::size_t i = text_.find_first_of("\r\n", start); i != std::string::npos;
             i = text_.find_first_of("\r\n", i + 1))
            text_[i] = ' ';
        text_.push_back('\0');
    }
    // The list, null when it holds no line; nothing is added after this.
    curl_slist* finish() {
        nodes_.resize(starts_.size());
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            nodes_[i].data = text_.data() + starts_[i];
            nodes_[i].next = i + 1 < nodes_.size() ? &nodes_[i + 1] : nullptr;
        }
        return nodes_.empty() ? nullptr : nodes_.data();
    }

private:
    std::string text_;
    std::vector<std::size_t> starts_;
    std::vector<curl_slist> nodes_;
};

// The values of the caller's Cookie lines, joined by "; ".
std::string caller_cookie_value(std::string_view header_block) {
    std::string value;
    for_each_header_line(header_block, [&](std::string_view line) {
        if (!text::ascii_iequals(header_name(line), "cookie")) return;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) return;
        const Text part = text::trim(line.substr(colon + 1));
        if (part.empty()) return;
        if (!value.empty()) value += "; ";
        value += part;
    });
    // As in the header list: no line break inside the one line it makes.
    std::replace_if(
        value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return value;
}

// The header names that the list treats apart, in any letter case.
enum class KnownName { Other, Cookie, Accept, Expect, ContentType, Authorization, Host };

KnownName known_name(std::string_view name) {
    switch (name.size()) {
        case 4:
            if (text::ascii_iequals(name, "host")) return KnownName::Host;
            break;
        case 6:
            if (text::ascii_iequals(name, "cookie")) return KnownName::Cookie;
            if (text::ascii_iequals(name, "accept")) return KnownName::Accept;
            if (text::ascii_iequals(name, "expect")) return KnownName::Expect;
            break;
        case 12:
            if (text::ascii_iequals(name, "content-type")) return KnownName::ContentType;
            break;
        case 13:
            if (text::ascii_iequals(name, "authorization")) return KnownName::Authorization;
            break;
        default:
            break;
    }
    return KnownName::Other;
}

// The header list that makes libcurl send exactly our lines, in one pass
// over them: a line with an empty value is written "Name;" (libcurl would
// take "Name:" as "do not send"), and libcurl's own Accept, Expect and
// Content-Type are switched off unless the block names them.
//  - carry false (a hop that may not take the caller's secrets): without the
//    Cookie and Authorization lines, and without a Host line, which would
//    name the first host;
//  - cookie_line false: without the Cookie lines, which then travel through
//    CURLOPT_COOKIE.
curl_slist* build_header_list(const ExchangeRequest& request, bool carry, bool cookie_line,
                              HeaderList& list) {
    bool accept = false;
    bool expect = false;
    bool content_type = false;
    list.reserve(request.header_block.size() + 64, 16);
    for_each_header_line(request.header_block, [&](std::string_view line) {
        const KnownName name = known_name(header_name(line));
        const bool cookie = name == KnownName::Cookie;
        accept = accept || name == KnownName::Accept;
        expect = expect || name == KnownName::Expect;
        content_type = content_type || name == KnownName::ContentType;
        if (!carry && (cookie || name == KnownName::Authorization || name == KnownName::Host))
            return;
        if (!cookie_line && cookie) return;
        std::string_view view = line;
        while (!view.empty() && view.back() == ' ') view.remove_suffix(1);
        if (!view.empty() && view.back() == ':') {
            list.add(view.substr(0, view.size() - 1), ";");
        } else {
            list.add(line);
        }
    });
    if (!accept) list.add("Accept:");
    if (!expect) list.add("Expect:");
    if (request.send_body && !content_type) list.add("Content-Type:");
    return list.finish();
}

// The lists a call may need, each made on first use: every hop on the first
// host with the caller's lines, hops that may not take them, and later hops
// whose cookies travel in one line with the store's.
class HeaderLists final {
public:
    explicit HeaderLists(const ExchangeRequest& request) : request_(request) {}
    curl_slist* get(bool carry, bool cookie_line) {
        const int i = carry ? 1 : 0;
        const int j = cookie_line ? 1 : 0;
        if (!built_[i][j]) {
            heads_[i][j] = build_header_list(request_, carry, cookie_line, lists_[i][j]);
            built_[i][j] = true;
        }
        return heads_[i][j];
    }

private:
    const ExchangeRequest& request_;
    HeaderList lists_[2][2];
    curl_slist* heads_[2][2] = {};
    bool built_[2][2] = {};
};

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

// A call whose options are the same as every other such call's, but for
// those set_call_options sets each time: no proxy, no credentials, no record
// of the sent heads, a GET without a body or a POST with one. A handle that
// made one (and followed no redirect, whose hops change options of their
// own) is set up for the next without a reset.
bool is_plain(const ExchangeRequest& request) {
    const int method = clamp_method(request.method);
    const bool plain_method =
        (method == 0 && !request.send_body) || (method == 1 && request.send_body);
    return plain_method && request.proxy.empty() && request.site_user.empty() &&
           request.site_password.empty() && request.proxy_user.empty() &&
           request.proxy_password.empty() && !request.sent_heads;
}

// Transport, trust and callbacks: what stays the same from call to call for
// one kind of request.
ExchangeStep set_fixed_options(CURL* easy, CURLSH* share, const ExchangeRequest& request) {
    Options o(easy);
    o.set(CURLOPT_SHARE, share)
        .set(CURLOPT_NOSIGNAL, 1L)
        .set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1))
        .set(CURLOPT_PROTOCOLS_STR, "http,https")
        .set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https")
        .set(CURLOPT_SSL_VERIFYPEER, 1L)
        .set(CURLOPT_SSL_VERIFYHOST, 2L);
    // Trust comes from the process-wide store the callback hands each new
    // connection; libcurl then reads no CA file of its own.
    if (curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &use_trust_store) == CURLE_OK) {
        o.set(CURLOPT_CAINFO, static_cast<const char*>(nullptr))
            .set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
        // libcurl's own store cache (7.87 on) would keep handing a handle the
        // store of an earlier setting; a libcurl without one refuses the option.
        curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    } else if (has_extra_ca()) {
        return ExchangeStep::Session;  // the extra CA cannot be trusted
    }
    // An empty proxy also keeps libcurl away from the *_proxy variables.
    o.set(CURLOPT_PROXY, request.proxy.c_str());
    if (!request.proxy.empty()) o.set(CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
    o.set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L)
        .set(CURLOPT_HEADERFUNCTION, &on_header)
        .set(CURLOPT_WRITEFUNCTION, &on_body)
        .set(CURLOPT_XFERINFOFUNCTION, &on_progress)
        .set(CURLOPT_NOPROGRESS, 0L);
    if (request.sent_heads) o.set(CURLOPT_DEBUGFUNCTION, &on_debug).set(CURLOPT_VERBOSE, 1L);
    return o.ok() ? ExchangeStep::Done : ExchangeStep::Session;
}

// The method, with its body: libcurl only points at the body, which lives
// as long as the call.
bool set_method(CURL* easy, const ExchangeRequest& request) {
    Options o(easy);
    const int method = clamp_method(request.method);
    if (method == 2) {
        o.set(CURLOPT_NOBODY, 1L);
    } else if (request.send_body) {
        // Never a null pointer: libcurl would read the body from stdin then.
        o.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()))
            .set(CURLOPT_POSTFIELDS, request.body.empty() ? "" : request.body.data());
        // POST stays libcurl's own method, so that a redirect can turn it into a GET.
        if (method != 1) o.set(CURLOPT_CUSTOMREQUEST, method_verb(method).data());
    } else if (method != 0) {
        o.set(CURLOPT_CUSTOMREQUEST, method_verb(method).data());
    } else {
        // A handle kept from a POST would otherwise post again.
        o.set(CURLOPT_HTTPGET, 1L);
    }
    return o.ok();
}

// What points into this call's own data, the target, the method and what
// differs between plain calls: set for every call, whether the handle was
// reset or not.
ExchangeStep set_call_options(CURL* easy, const ExchangeRequest& request, Sink& sink) {
    sink.stall_limit = std::chrono::milliseconds(request.stall_timeout_ms);
    sink.running = request.running;
    Options o(easy);
    o.set(CURLOPT_ERRORBUFFER, sink.error)
        .set(CURLOPT_HEADERDATA, &sink)
        .set(CURLOPT_WRITEDATA, &sink)
        .set(CURLOPT_XFERINFODATA, &sink);
    if (request.sent_heads) o.set(CURLOPT_DEBUGDATA, &sink);
    if (!o.ok()) return ExchangeStep::Session;
    if (curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str()) != CURLE_OK)
        return ExchangeStep::Target;
    if (!set_method(easy, request)) return ExchangeStep::Method;
    if (curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, request.connect_timeout_ms) != CURLE_OK)
        return ExchangeStep::Timeouts;
    // Sent only when the block holds none (none on a handle kept from a call with one).
    if (curl_easy_setopt(easy, CURLOPT_USERAGENT,
                         request.user_agent.empty() ? nullptr : request.user_agent.c_str()) !=
        CURLE_OK)
        return ExchangeStep::Headers;
    return ExchangeStep::Done;
}

ExchangeStep set_credentials(CURL* easy, const ExchangeRequest& request) {
    if (!request.site_user.empty() && !request.site_password.empty()) {
        if (!Options(easy)
                 .set(CURLOPT_HTTPAUTH, static_cast<unsigned long>(CURLAUTH_BASIC))
                 .set(CURLOPT_USERNAME, request.site_user.c_str())
                 .set(CURLOPT_PASSWORD, request.site_password.c_str())
                 .ok())
            return ExchangeStep::SiteCredentials;
    }
    if (!request.proxy_user.empty() && !request.proxy_password.empty()) {
        if (!Options(easy)
                 .set(CURLOPT_PROXYAUTH, static_cast<unsigned long>(CURLAUTH_BASIC))
                 .set(CURLOPT_PROXYUSERNAME, request.proxy_user.c_str())
                 .set(CURLOPT_PROXYPASSWORD, request.proxy_password.c_str())
                 .ok())
            return ExchangeStep::ProxyCredentials;
    }
    return ExchangeStep::Done;
}

// The state that redirect hops carry on.
struct Hops {
    std::string url;
    int method = 0;
    Origin first;  // looked up on the first redirect only
    bool first_known = false;
    std::string caller_cookie;  // read on the first redirect too
};

// Sets the handle up for the hop to `hops.url` after a `status` redirect.
bool prepare_hop(CURL* easy, const ExchangeRequest& request, HeaderLists& lists, Hops& hops,
                 long status) {
    if (!hops.first_known) {
        hops.first = origin_of(request.url);
        hops.caller_cookie = caller_cookie_value(request.header_block);
        hops.first_known = true;
    }
    const Origin next = origin_of(hops.url);
    const bool carry = carries(hops.first, next);
    // A hop from https to plain http takes no cookie that an earlier hop of
    // this call set either.
    if (request.cookie_mode == CookieMode::PerCall && hops.first.secure && !next.secure)
        curl_easy_setopt(easy, CURLOPT_COOKIELIST, "ALL");
    // A later hop on the first host with a cookie store: the cookies that
    // earlier hops set and the caller's go out in one Cookie line (libcurl
    // appends CURLOPT_COOKIE to its own), never in two, of which a server
    // would read only the first.
    const bool one_cookie_line =
        carry && request.cookie_mode != CookieMode::None && !hops.caller_cookie.empty();
    curl_slist* list = lists.get(carry, !one_cookie_line);
    if (!list) return false;
    Options o(easy);
    o.set(CURLOPT_URL, hops.url.c_str())
        .set(CURLOPT_HTTPHEADER, list)
        .set(CURLOPT_COOKIE, one_cookie_line ? hops.caller_cookie.c_str() : nullptr);
    if (!carry) {
        o.set(CURLOPT_USERNAME, static_cast<const char*>(nullptr))
            .set(CURLOPT_PASSWORD, static_cast<const char*>(nullptr));
    }
    // As browsers do: 301 and 302 turn a POST into a GET, 303 turns
    // everything but HEAD into a GET; 307 and 308 repeat the request.
    if ((hops.method == 1 && (status == 301 || status == 302)) ||
        (status == 303 && hops.method != 2)) {
        hops.method = 0;
        o.set(CURLOPT_CUSTOMREQUEST, static_cast<const char*>(nullptr)).set(CURLOPT_HTTPGET, 1L);
    }
    return o.ok();
}

std::string_view step_name(ExchangeStep step) {
    switch (step) {
        case ExchangeStep::Done:
            return "body cut off";
        case ExchangeStep::Platform:
            return "transport unusable";
        case ExchangeStep::Session:
            return "handle set-up";
        case ExchangeStep::Target:
            return "URL refused";
        case ExchangeStep::Method:
            return "method";
        case ExchangeStep::Timeouts:
            return "time-outs";
        case ExchangeStep::SiteCredentials:
            return "site credentials";
        case ExchangeStep::ProxyCredentials:
            return "proxy credentials";
        case ExchangeStep::Cookies:
            return "cookie engine";
        case ExchangeStep::Redirects:
            return "redirect";
        case ExchangeStep::Headers:
            return "header list";
        case ExchangeStep::Send:
            return "connect or send";
        case ExchangeStep::Receive:
            return "no response";
        case ExchangeStep::TimedOut:
            return "overall time limit";
        case ExchangeStep::Stopped:
            return "stopped";
    }
    return "?";
}

// One line per failed exchange: the method, where it went (without the
// query, which may carry tokens), the step and libcurl's own words.
void log_failure(const ExchangeRequest& request, const ExchangeResult& result, const Sink& sink,
                 std::string_view url) {
    if (!log::enabled(log::Level::warning)) return;
    std::string line(method_verb(request.method));
    line += ' ';
    line += url.substr(0, url.find_first_of("?#"));
    line += ": ";
    line += step_name(result.step);
    if (sink.over_limit) line += " (body over the size limit)";
    if (result.code != CURLE_OK) {
        line += ": ";
        line += sink.error[0] ? std::string_view(sink.error) : curl_easy_strerror(result.code);
    }
    log::warning("web", line);
}

// Sorts out an exchange that curl_easy_perform ended with an error.
void classify_failure(CURL* easy, Sink& sink, ExchangeResult& result) {
    long request_size = 0;
    curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &request_size);
    const bool expired =
        sink.expired || (result.code == CURLE_OPERATION_TIMEDOUT &&
                         Clock::now() + std::chrono::milliseconds(5) >= sink.deadline);
    if (sink.stopped) {
        result.step = ExchangeStep::Stopped;
    } else if (expired) {
        result.step = ExchangeStep::TimedOut;
    } else if (is_send_failure(result.code) || request_size == 0) {
        result.step = ExchangeStep::Send;
    } else if (!sink.head_complete) {
        result.step = ExchangeStep::Receive;
    } else {
        result.body_cut = true;
        result.head = std::move(sink.head);
        result.body = std::move(sink.body);
    }
}

// Runs the hops: each perform, and on a redirect the next hop's set-up.
// True once a hop changed options of the handle beyond a plain call's.
bool run_hops(CURL* easy, const ExchangeRequest& request, Sink& sink, ExchangeResult& result) {
    HeaderLists lists(request);
    curl_slist* first_list = lists.get(true, true);
    if (!first_list || curl_easy_setopt(easy, CURLOPT_HTTPHEADER, first_list) != CURLE_OK) {
        result.step = ExchangeStep::Headers;
        return false;
    }
    Hops hops;
    hops.url = request.url;
    hops.method = clamp_method(request.method);
    bool hopped = false;
    for (int hop = 0;; ++hop) {
        if (hop > 0) sink.start_hop();
        // libcurl's own time-out holds each hop to what is left of the
        // call's time; the progress check covers the rest.
        const auto left = std::min<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(sink.deadline - Clock::now())
                .count(),
            INT_MAX);
        // A hop that starts after the stop's grace ran out is not made.
        if (sink.stop_seen != Clock::time_point{} && Clock::now() - sink.stop_seen >= kStopGrace) {
            result.step = ExchangeStep::Stopped;
            return hopped;
        }
        if (left <= 0) {
            result.step = ExchangeStep::TimedOut;
            return hopped;
        }
        if (curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(left)) != CURLE_OK) {
            result.step = ExchangeStep::Timeouts;
            return hopped;
        }
        result.code = curl_easy_perform(easy);
        if (result.code != CURLE_OK) {
            classify_failure(easy, sink, result);
            return hopped;
        }
        char* next = nullptr;
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &next);
        const bool redirect =
            status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        if (!request.follow_redirects || !redirect || !next) {
            result.head = std::move(sink.head);
            result.body = std::move(sink.body);
            return hopped;
        }
        hops.url = next;
        const Text scheme = text::ascii_lower(std::string_view(hops.url).substr(0, 8));
        if (hop + 1 > kMaxRedirects ||
            !(scheme.starts_with("http://") || scheme.starts_with("https://"))) {
            result.step = ExchangeStep::Receive;  // as a transport that gives up on the chain
            return hopped;
        }
        hopped = true;
        if (!prepare_hop(easy, request, lists, hops, status)) {
            result.step = ExchangeStep::Redirects;
            return hopped;
        }
    }
}

}  // namespace

RedirectCarry redirect_carry(std::string_view from_url, std::string_view to_url) {
    const bool carry = carries(origin_of(from_url), origin_of(to_url));
    return {.cookies = carry, .authorization = carry, .site_credentials = carry};
}

std::string escape_request_path(std::string_view path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    const auto escaped = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F;
    };
    // Paths are nearly always clean: copied whole up to the first byte to
    // escape, byte by byte only from there.
    std::size_t first = 0;
    while (first < path.size() && !escaped(path[first])) ++first;
    std::string out(path.substr(0, first));
    if (first == path.size()) return out;
    out.reserve(path.size() + 16);
    for (const char c : path.substr(first)) {
        if (escaped(c)) {
            const auto byte = static_cast<unsigned char>(c);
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
    sink.max_body = request.max_body_bytes;
    if (request.overall_timeout_ms > 0)
        sink.deadline = Clock::now() + std::chrono::milliseconds(request.overall_timeout_ms);
    if (!CurlShare::available()) {
        result.step = ExchangeStep::Platform;
        log_failure(request, result, sink, request.url);
        return result;
    }
    PooledEasy handle(request.cookie_mode);
    CURL* easy = handle.get();
    sink.easy = easy;
    CURLSH* share = request.cookie_mode == CookieMode::SharedStore
                        ? CurlShare::with_cookie_store()
                        : CurlShare::without_cookie_store();
    const bool plain = is_plain(request);
    if (!easy || !share) {
        result.step = ExchangeStep::Session;
    } else if (!(plain && handle.set_up_for_plain_calls())) {
        handle.reset();
        result.step = set_fixed_options(easy, share, request);
        if (result.step == ExchangeStep::Done) result.step = set_credentials(easy, request);
        // "" switches the cookie engine on without reading a file: the
        // share's store, or one that ends with this handle.
        if (result.step == ExchangeStep::Done && request.cookie_mode != CookieMode::None &&
            curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "") != CURLE_OK)
            result.step = ExchangeStep::Cookies;
        // Redirects are followed here rather than by libcurl, which drops the
        // caller's Cookie line whenever the port or scheme changes (an http
        // address answered by https on the same host would lose the
        // session), and which cannot tell which hop may take the caller's
        // secrets.
        if (result.step == ExchangeStep::Done &&
            curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L) != CURLE_OK)
            result.step = ExchangeStep::Redirects;
    }
    if (result.step == ExchangeStep::Done) result.step = set_call_options(easy, request, sink);
    bool hopped = false;
    if (result.step == ExchangeStep::Done) hopped = run_hops(easy, request, sink, result);
    // Options half set (a step before the exchange failed), or a hop's own,
    // are cleared before the next call.
    const bool all_set = result.step == ExchangeStep::Done || result.step == ExchangeStep::Send ||
                         result.step == ExchangeStep::Receive ||
                         result.step == ExchangeStep::TimedOut ||
                         result.step == ExchangeStep::Stopped;
    if (easy) handle.mark(plain && !hopped && all_set);
    if (result.step != ExchangeStep::Done || result.body_cut)
        log_failure(request, result, sink, request.url);
    return result;
}

}  // namespace beanpod::web
