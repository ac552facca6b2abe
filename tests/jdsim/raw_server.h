#pragma once
// A misbehaving server on 127.0.0.1 for what an HTTP library will not do:
// never answer, drop the connection, drip a reply byte by byte, or send
// bytes exactly as given (odd letter case, huge header blocks, broken status
// lines, a body cut short).
// One connection at a time; every request head it reads is kept.

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace jdsim {

class RawServer final {
public:
    enum class Behaviour {
        Reply,         // send the reply bytes, then close
        ReplyAndHold,  // send the reply bytes, then keep the connection open
        Silent,        // read the request, never answer, keep the connection open
        Drop,          // read the request, close without a byte
        Drip,          // send the reply one byte at a time, drip_interval apart, then close
    };

    explicit RawServer(Behaviour behaviour = Behaviour::Silent, std::string reply = {});
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    int port() const { return port_; }
    // "127.0.0.1:PORT"
    std::string host() const;
    void set_reply(Behaviour behaviour, std::string reply);
    // The pause between two bytes of a Drip reply (default 2 s).
    void set_drip_interval(std::chrono::milliseconds interval);

    // Request heads (request line and headers) exactly as received.
    std::vector<std::string> received() const;
    int connections() const { return connections_.load(); }

private:
    void run();
    void serve(int fd);
    void drip(int fd, const std::string& reply, std::chrono::milliseconds interval);

    int listen_fd_ = -1;
    int wake_pipe_[2] = {-1, -1};
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    Behaviour behaviour_;
    std::string reply_;
    std::chrono::milliseconds drip_interval_{2000};
    std::vector<std::string> received_;
    std::vector<int> held_;
    std::atomic<int> connections_{0};
};

// A loopback port that refuses every connection for as long as this lives:
// bound but never listening. A port taken from a server that has gone may be
// handed to another test's socket at once.
class RefusedPort final {
public:
    RefusedPort();
    ~RefusedPort();
    RefusedPort(const RefusedPort&) = delete;
    RefusedPort& operator=(const RefusedPort&) = delete;

    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace jdsim
