#pragma once
// jdsim: our stand-in for JD and the maker's service, on 127.0.0.1.
//
// One JdSim serves plain HTTP and HTTPS on two ephemeral ports, with a
// self-signed certificate made at start and written to a CA file that the
// client trusts through a setting. Every request is recorded for tests to
// inspect. Each protocol (login, QR, shop gifts, the maker's service, ...) is
// one small class in its own file that registers its routes on a JdSim and
// keeps its own state; tests construct the ones they need.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace jdsim {

struct RecordedRequest {
    std::string scheme;  // "http" or "https"
    std::string method;
    std::string target;  // path with query, as sent
    std::string path;    // without query
    // Header lines as received, names as the client spelled them. httplib
    // keeps them sorted by name (letter case ignored), lines of one name in
    // the order received. For the exact bytes and order of a request head,
    // use the client's own record or a RawServer (raw_server.h). Note that
    // httplib percent-decodes header values ("k%3D" arrives as "k="),
    // cookies included.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // First header with this name (case ignored); empty when absent.
    std::string header(const std::string& name) const;
    bool has_header(const std::string& name) const;
    // Query parameter, percent-decoded; empty when absent.
    std::string query(const std::string& name) const;
    // Value of a cookie in the Cookie header; empty when absent.
    std::string cookie(const std::string& name) const;
    // Form field of an x-www-form-urlencoded body, percent-decoded.
    std::string form(const std::string& name) const;
};

// A reply that a test puts in place of a route's normal answer.
struct ScriptedReply {
    int status = 200;
    // Header lines sent as written (several Set-Cookie lines, any letter case).
    std::vector<std::pair<std::string, std::string>> headers{};
    std::string body{};
    std::chrono::milliseconds delay{0};  // wait before answering
    int times = -1;                      // how many requests it answers; -1 for all
};

// Holds the requests sent to it until it is opened: a test watches a request
// in flight, or stops a run in the middle of one, without pausing on a clock.
// The first `let_through` requests pass at once. A JdSim being closed opens
// the gates it holds requests at.
class ReplyGate final {
public:
    explicit ReplyGate(int let_through = 0) : let_through_(let_through) {}

    void open();
    // Requests waiting at the gate now.
    int waiting() const;
    // Waits until `count` requests wait at the gate; false after a limit no
    // loaded machine needs (a fault fails the test instead of hanging it).
    bool wait_for_waiting(int count = 1) const;

    // Used by JdSim: returns once the gate is open (or the request may pass).
    void pass();

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    int let_through_;
    int waiting_ = 0;
    bool open_ = false;
};

// Where a JdSim listens and which certificate it presents. The defaults are
// what tests want: fresh ports and a fresh certificate each time. A demo that
// outlives a restart gives the ports and a folder of its own.
struct JdSimOptions {
    int http_port = 0;  // 0: any free port
    int https_port = 0;
    std::string certificate_folder{};  // empty: a new certificate, removed at the end
};

class JdSim final {
public:
    JdSim();
    // Throws when a port asked for is taken.
    explicit JdSim(const JdSimOptions& options);
    ~JdSim();
    JdSim(const JdSim&) = delete;
    JdSim& operator=(const JdSim&) = delete;

    int http_port() const;
    int https_port() const;
    // "127.0.0.1:PORT": the value of an endpoint role served by this JdSim.
    std::string http_host() const;
    std::string https_host() const;
    // PEM file of the certificate that the HTTPS port presents.
    std::string ca_file() const;

    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
    // Registers a handler on both ports; `path` is an exact path (no query),
    // compared before percent-decoding. An empty method answers any method;
    // HEAD falls back to the GET route. A second route for the same method
    // and path replaces the first. Unrouted paths get 404. Routes may be
    // added while the servers run; handlers run on server threads.
    // Methods httplib does not route (TRACE, CONNECT) get its own 400 and are
    // not recorded.
    void route(const std::string& method, const std::string& path, Handler handler);

    // Answers requests for `path` (exact, no query) with the scripted reply
    // before any route sees them. Scripts queue up: the oldest one that has
    // answers left replies. An empty method matches any method. The status
    // line's reason phrase is httplib's standard one; a Content-Type header
    // in `headers` is taken as the body's type.
    void script(const std::string& method, const std::string& path, ScriptedReply reply);
    void clear_scripts();
    // Requests for `path` (exact, no query) wait at `gate` before they are
    // answered, scripted or routed.
    void hold(const std::string& path, std::shared_ptr<ReplyGate> gate);

    std::vector<RecordedRequest> requests() const;
    // Requests whose path equals `path`, oldest first.
    std::vector<RecordedRequest> requests_to(const std::string& path) const;
    std::optional<RecordedRequest> last_request_to(const std::string& path) const;
    void clear_requests();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace jdsim
