#pragma once
// A port on 127.0.0.1 that accepts every connection and closes it at once,
// before a byte is read: a JD host that hangs up on the client, TLS
// handshake and all. (RawServer's Drop first waits for a plain request head,
// which a TLS client never sends.)

#include <atomic>
#include <string>
#include <thread>

namespace jdsim {

class HangUpListener final {
public:
    HangUpListener();
    ~HangUpListener();
    HangUpListener(const HangUpListener&) = delete;
    HangUpListener& operator=(const HangUpListener&) = delete;

    // "127.0.0.1:PORT"
    std::string host() const;
    int connections() const { return connections_.load(); }

private:
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

}  // namespace jdsim
