/*
 * Runs two httplib servers on loopback, plain and TLS, that share one Impl; every request of the
 * six routed methods goes through serve, which records it, waits at any gates for its path, then
 * answers from the oldest script with answers left, else from a route, else with 404. Routes,
 * scripts, gates, records and the stop flag sit under one mutex, written by test threads and read
 * by server worker threads. The constructor binds both ports before starting the accept threads.
 * The destructor releases delayed and held requests, waits for both accept loops to run, stops
 * them and shuts open connections down before joining.
 */
#include "jdsim.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "sim_text.h"

#include "test_certificate.h"

namespace jdsim {
namespace {

// The cast to unsigned char keeps bytes of 0x80 and above valid for tolower; lengths are compared
// first, so "Host" and "Hostname" differ at once.
bool iequals(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// "/a?b=1" gives "/a"; with no '?', find returns npos and substr keeps the whole target.
std::string path_of(const std::string& target) { return target.substr(0, target.find('?')); }

}  // namespace

// Returns the first match in stored order; an empty value reads the same as an absent header,
// which is what has_header tells apart.
std::string RecordedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (iequals(key, name)) return value;
    }
    return {};
}

bool RecordedRequest::has_header(const std::string& name) const {
    for (const auto& entry : headers) {
        if (iequals(entry.first, name)) return true;
    }
    return false;
}

// Only the text after the first '?' is searched, split on '&'; both a target without '?' and a
// missing name give an empty string.
std::string RecordedRequest::query(const std::string& name) const {
    std::size_t q = target.find('?');
    if (q == std::string::npos) return {};
    auto value = sim_text::raw_pair(std::string_view(target).substr(q + 1), name, '&');
    return value ? sim_text::percent_decode(*value, true) : std::string{};
}

// Every Cookie line is searched in order, split on ';', and the first line holding the name wins;
// the value is returned as found, not decoded.
std::string RecordedRequest::cookie(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (!iequals(key, "Cookie")) continue;
        if (auto found = sim_text::raw_pair(value, name, ';')) return *found;
    }
    return {};
}

std::string RecordedRequest::form(const std::string& name) const {
    return sim_text::form_field(body, name);
}

struct JdSim::Impl {
    explicit Impl(const JdSimOptions& options)
        : certificate(options.certificate_folder.empty()
                          ? std::make_unique<TestCertificate>()
                          : std::make_unique<TestCertificate>(options.certificate_folder)) {}

    // An empty certificate folder makes a fresh certificate; otherwise the one in that folder is
    // used.
    std::unique_ptr<TestCertificate> certificate;
    httplib::Server http;
    std::unique_ptr<httplib::SSLServer> https;
    int http_port = 0;
    int https_port = 0;
    std::thread http_thread;
    std::thread https_thread;

    // Guards routes, scripts, recorded, gates and stopping; mutable so the const readers can lock
    // it.
    mutable std::mutex mutex;
    std::condition_variable stopping_cv;
    bool stopping = false;
    // Keyed by (method, path), an empty method being the any-method entry. Handlers are shared so
    // serve can call one after unlocking even if route replaces it meanwhile.
    std::map<std::pair<std::string, std::string>, std::shared_ptr<Handler>> routes;
    // Kept in insertion order so the oldest match answers first; spent entries stay and are
    // skipped.
    std::vector<std::pair<std::pair<std::string, std::string>, ScriptedReply>> scripts;
    std::vector<RecordedRequest> recorded;
    std::vector<std::pair<std::string, std::shared_ptr<ReplyGate>>> gates;

    void serve(const std::string& scheme, const httplib::Request& req, httplib::Response& res);
    std::optional<ScriptedReply> take_script(const std::string& method, const std::string& path);
    void configure(httplib::Server& server, const std::string& scheme);
    void wake_connections() const;
};

// httplib's workers sit in a keep-alive wait on each open connection and
// look at the stop flag only when it ends. Shutting our accepted sockets
// down ends those waits at once instead of after the keep-alive time-out.
void JdSim::Impl::wake_connections() const {
    // The error_code form means an unreadable /proc/self/fd just skips the loop instead of
    // throwing.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_in local{};
        socklen_t length = sizeof local;
        // Descriptors that are not IPv4 sockets fail here or are skipped, including the directory
        // iterator's own.
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
            local.sin_family != AF_INET)
            continue;
        const int port = ntohs(local.sin_port);
        if (port != http_port && port != https_port) continue;
        int listening = 0;
        socklen_t size = sizeof listening;
        // Only accepted connections are shut down; listening sockets are left to stop().
        if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || listening)
            continue;
        ::shutdown(fd, SHUT_RDWR);
    }
}

// Takes the first entry whose path matches and whose method is empty or equal, and which has
// answers left. A count of -1 is never decremented, so it answers forever; e.g. scripts with times
// 1 then -1: the first request gets the first, every later one the second.
std::optional<ScriptedReply> JdSim::Impl::take_script(const std::string& method,
                                                      const std::string& path) {
    std::lock_guard lock(mutex);
    for (auto& [key, reply] : scripts) {
        if (key.second != path || (!key.first.empty() && key.first != method)) continue;
        if (reply.times == 0) continue;
        if (reply.times > 0) --reply.times;
        return reply;
    }
    return std::nullopt;
}

void JdSim::Impl::serve(const std::string& scheme, const httplib::Request& req,
                        httplib::Response& res) {
    // The request is stored before any gate or delay, so a test can see it while it is still
    // waiting.
    RecordedRequest record;
    record.scheme = scheme;
    record.method = req.method;
    record.target = req.target;
    record.path = path_of(req.target);
    for (const auto& [key, value] : req.headers) {
        // httplib adds these for its own bookkeeping; they were never sent.
        if (key == "REMOTE_ADDR" || key == "REMOTE_PORT" || key == "LOCAL_ADDR" ||
            key == "LOCAL_PORT")
            continue;
        record.headers.emplace_back(key, value);
    }
    record.body = req.body;
    {
        std::lock_guard lock(mutex);
        recorded.push_back(record);
    }

    // Gates are collected under the lock but passed outside it, since pass blocks and holding the
    // mutex would stall every other request and the destructor.
    std::vector<std::shared_ptr<ReplyGate>> held;
    {
        std::lock_guard lock(mutex);
        for (const auto& [path, gate] : gates)
            if (path == record.path) held.push_back(gate);
    }
    for (const auto& gate : held) gate->pass();

    if (auto reply = take_script(req.method, record.path)) {
        // wait_for returns early once the destructor sets stopping, so a long delay does not hold
        // up shutdown.
        if (reply->delay.count() > 0) {
            std::unique_lock lock(mutex);
            stopping_cv.wait_for(lock, reply->delay, [this] { return stopping; });
        }
        res.status = reply->status;
        std::string content_type;
        // A Content-Type entry is kept out of the header lines and given to set_content as the
        // body's type.
        for (const auto& [key, value] : reply->headers) {
            if (iequals(key, "Content-Type")) {
                content_type = value;
            } else {
                res.headers.emplace(key, value);
            }
        }
        // With neither body nor type no content is set; body "ok" with no type goes out as
        // text/html.
        if (!reply->body.empty() || !content_type.empty()) {
            res.set_content(reply->body, content_type.empty() ? "text/html" : content_type);
        }
        return;
    }

    std::shared_ptr<Handler> handler;
    {
        std::lock_guard lock(mutex);
        // Lookup order: exact method, then the GET route for HEAD, then the any-method route.
        auto it = routes.find({req.method, record.path});
        if (it == routes.end() && req.method == "HEAD") it = routes.find({"GET", record.path});
        if (it == routes.end()) it = routes.find({"", record.path});
        // Copied out under the lock so the handler runs unlocked.
        if (it != routes.end()) handler = it->second;
    }
    if (!handler) {
        res.status = 404;
        res.set_content("jdsim: no route for " + req.method + " " + record.path, "text/plain");
        return;
    }
    (*handler)(req, res);
}

void JdSim::Impl::configure(httplib::Server& server, const std::string& scheme) {
    // Without TCP_NODELAY every reply waits on the client's delayed ACK.
    server.set_tcp_nodelay(true);
    // A high request count and 30 s timeouts keep a connection open across a whole test.
    server.set_keep_alive_max_count(1000000);
    server.set_keep_alive_timeout(30);
    server.set_read_timeout(30, 0);
    server.set_write_timeout(30, 0);
    server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    // httplib's default also sets SO_REUSEPORT, which lets a second server
    // share a port asked for by number and take half of its requests. A
    // restart still binds at once past the old connections' TIME_WAIT.
    server.set_socket_options([](socket_t sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // The scheme is captured per server so each record tells plain from TLS.
    auto handler = [this, scheme](const httplib::Request& req, httplib::Response& res) {
        serve(scheme, req, res);
    };
    // The regex matches every path, so each request of these six methods reaches serve.
    const std::string any = ".*";
    server.Get(any, handler);
    server.Post(any, handler);
    server.Put(any, handler);
    server.Patch(any, handler);
    server.Delete(any, handler);
    server.Options(any, handler);
}

JdSim::JdSim() : JdSim(JdSimOptions{}) {}

JdSim::JdSim(const JdSimOptions& options) : impl_(std::make_unique<Impl>(options)) {
    Impl& d = *impl_;
    d.https = std::make_unique<httplib::SSLServer>(d.certificate->certificate(),
                                                   d.certificate->private_key());
    // Fails when httplib cannot load the certificate or key into its TLS context.
    if (!d.https->is_valid()) throw std::runtime_error("jdsim: TLS server could not be set up");
    d.configure(d.http, "http");
    d.configure(*d.https, "https");
    // Port 0 binds any free port and returns it, or -1; a port asked for by number maps to itself
    // or -1, e.g. 8443 taken gives -1 and an error naming 8443.
    const auto bind = [](httplib::Server& server, int port) {
        if (port == 0) return server.bind_to_any_port("127.0.0.1");
        return server.bind_to_port("127.0.0.1", port) ? port : -1;
    };
    d.http_port = bind(d.http, options.http_port);
    d.https_port = bind(*d.https, options.https_port);
    if (d.http_port <= 0 || d.https_port <= 0) {
        // Names the port of whichever server failed, the plain one first.
        const int wanted = d.http_port <= 0 ? options.http_port : options.https_port;
        throw std::runtime_error(wanted == 0 ? std::string("jdsim: cannot bind to 127.0.0.1")
                                             : "jdsim: cannot bind to 127.0.0.1:" +
                                                   std::to_string(wanted) + " (in use?)");
    }
    // The sockets listen from here on; connections wait in the backlog until
    // the accept loops run.
    d.http_thread = std::thread([&d] { d.http.listen_after_bind(); });
    // The threads hold d by reference; the Impl lives until the destructor has joined them.
    d.https_thread = std::thread([&d] { d.https->listen_after_bind(); });
}

JdSim::~JdSim() {
    Impl& d = *impl_;
    {
        std::lock_guard lock(d.mutex);
        // Set under the lock so a delayed reply's wait predicate sees it; the notify follows the
        // unlock.
        d.stopping = true;
    }
    d.stopping_cv.notify_all();
    {
        std::lock_guard lock(d.mutex);
        // Opening every gate frees held requests; an open gate stays open, so later arrivals pass
        // too.
        for (const auto& held : d.gates) held.second->open();
    }
    // stop() only takes effect once an accept loop runs; wait for both.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((!d.http.is_running() || !d.https->is_running()) &&
           std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    d.http.stop();
    d.https->stop();
    // Ends keep-alive waits of workers so the joins below finish promptly.
    d.wake_connections();
    if (d.http_thread.joinable()) d.http_thread.join();
    if (d.https_thread.joinable()) d.https_thread.join();
}

int JdSim::http_port() const { return impl_->http_port; }
int JdSim::https_port() const { return impl_->https_port; }
std::string JdSim::http_host() const { return "127.0.0.1:" + std::to_string(impl_->http_port); }
std::string JdSim::https_host() const { return "127.0.0.1:" + std::to_string(impl_->https_port); }
std::string JdSim::ca_file() const { return impl_->certificate->ca_file(); }

void JdSim::route(const std::string& method, const std::string& path, Handler handler) {
    std::lock_guard lock(impl_->mutex);
    // Map assignment replaces any earlier handler for the same method and path.
    impl_->routes[{method, path}] = std::make_shared<Handler>(std::move(handler));
}

void JdSim::script(const std::string& method, const std::string& path, ScriptedReply reply) {
    std::lock_guard lock(impl_->mutex);
    // Appended, so a new script answers only once older matching ones run out.
    impl_->scripts.push_back({{method, path}, std::move(reply)});
}

void JdSim::hold(const std::string& path, std::shared_ptr<ReplyGate> gate) {
    std::lock_guard lock(impl_->mutex);
    impl_->gates.emplace_back(path, std::move(gate));
}

void ReplyGate::open() {
    {
        std::lock_guard lock(mutex_);
        // open_ is never reset, so a gate cannot close again.
        open_ = true;
    }
    changed_.notify_all();
}

int ReplyGate::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

bool ReplyGate::wait_for_waiting(int count) const {
    std::unique_lock lock(mutex_);
    // Returns the predicate's result: false when the 60 s limit passes first.
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return waiting_ >= count; });
}

void ReplyGate::pass() {
    std::unique_lock lock(mutex_);
    // The first let_through requests decrement the count and return without waiting or being
    // counted.
    if (let_through_ > 0) {
        --let_through_;
        return;
    }
    ++waiting_;
    // The notify wakes wait_for_waiting; the one after leaving lets waiting() callers see the
    // count fall.
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
    --waiting_;
    changed_.notify_all();
}

void JdSim::clear_scripts() {
    std::lock_guard lock(impl_->mutex);
    impl_->scripts.clear();
}

std::vector<RecordedRequest> JdSim::requests() const {
    std::lock_guard lock(impl_->mutex);
    // Returns a copy, so callers read it while servers keep appending.
    return impl_->recorded;
}

std::vector<RecordedRequest> JdSim::requests_to(const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<RecordedRequest> out;
    for (const auto& r : impl_->recorded) {
        if (r.path == path) out.push_back(r);
    }
    return out;
}

std::optional<RecordedRequest> JdSim::last_request_to(const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    // Scanned from the newest end so the latest match returns first.
    for (auto it = impl_->recorded.rbegin(); it != impl_->recorded.rend(); ++it) {
        if (it->path == path) return *it;
    }
    return std::nullopt;
}

void JdSim::clear_requests() {
    std::lock_guard lock(impl_->mutex);
    impl_->recorded.clear();
}

}  // namespace jdsim
