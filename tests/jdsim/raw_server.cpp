/*
 * Runs a loopback TCP server on one background thread that accepts a connection, reads one request
 * head and the body it announces, and answers according to the current Behaviour. The constructor
 * binds a kernel-chosen port, creates a wake pipe and starts run(). run() accepts and calls
 * serve(), which may call drip(), so connections are handled strictly one after another on that
 * thread. Behaviour, reply and drip interval are copied under the mutex once per connection, so
 * set_reply() changes the next request, not one in progress. The destructor writes one byte to the
 * wake pipe that is never read, so from then on every poll on the pipe sees it and every loop
 * ends.
 */
#include "raw_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace jdsim {
namespace {

// Loops because send() may take only part of the buffer. MSG_NOSIGNAL makes a vanished client
// return an error instead of raising SIGPIPE. Returns false on the first failed or zero-length
// send.
bool send_all(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Searches a lowercased copy so any letter case matches, but reads the number from the original at
// the same offset; 17 is the length of CRLF plus "content-length:". Returns 0 when the header is
// absent or its value has no leading digits.
std::size_t content_length(const std::string& head) {
    std::string lower;
    lower.reserve(head.size());
    for (char c : head) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::size_t pos = lower.find("\r\ncontent-length:");
    if (pos == std::string::npos) return 0;
    return static_cast<std::size_t>(std::strtoul(head.c_str() + pos + 17, nullptr, 10));
}

}  // namespace

RawServer::RawServer(Behaviour behaviour, std::string reply)
    : behaviour_(behaviour), reply_(std::move(reply)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) throw std::runtime_error("raw server: socket");
    int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname reads back below.
    addr.sin_port = 0;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 16) != 0) {
        ::close(listen_fd_);
        throw std::runtime_error("raw server: bind");
    }
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    if (::pipe2(wake_pipe_, O_CLOEXEC) != 0) {
        ::close(listen_fd_);
        throw std::runtime_error("raw server: pipe");
    }
    thread_ = std::thread([this] { run(); });
}

RawServer::~RawServer() {
    char byte = 0;
    [[maybe_unused]] auto ignored = ::write(wake_pipe_[1], &byte, 1);
    // Join before closing the held sockets, because the server thread touches held_ without the
    // mutex.
    thread_.join();
    for (int fd : held_) ::close(fd);
    ::close(listen_fd_);
    ::close(wake_pipe_[0]);
    ::close(wake_pipe_[1]);
}

std::string RawServer::host() const { return "127.0.0.1:" + std::to_string(port_); }

void RawServer::set_reply(Behaviour behaviour, std::string reply) {
    std::lock_guard lock(mutex_);
    behaviour_ = behaviour;
    reply_ = std::move(reply);
}

void RawServer::set_drip_interval(std::chrono::milliseconds interval) {
    std::lock_guard lock(mutex_);
    drip_interval_ = interval;
}

// Byte by byte; ends early when the client goes away or the server stops.
void RawServer::drip(int fd, const std::string& reply, std::chrono::milliseconds interval) {
    for (std::size_t i = 0; i < reply.size(); ++i) {
        if (i > 0) {
            pollfd fds[1] = {{wake_pipe_[0], POLLIN, 0}};
            // poll returns 0 only on timeout; a readable wake pipe or an error ends the drip.
            if (::poll(fds, 1, static_cast<int>(interval.count())) != 0) break;
        }
        if (::send(fd, reply.data() + i, 1, MSG_NOSIGNAL) != 1) break;
    }
    ::close(fd);
}

std::vector<std::string> RawServer::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

void RawServer::run() {
    for (;;) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        // The wake pipe is checked first, so shutdown wins over a pending connection.
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Counted at accept, so connections later dropped or timed out still count.
        ++connections_;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        serve(fd);
    }
}

void RawServer::serve(int fd) {
    // Read the request head and any body its Content-Length announces; give
    // up on a client that stalls, and stop early when asked to shut down.
    std::string data;
    std::size_t head_end = std::string::npos;
    std::size_t wanted = 0;
    char buffer[4096];
    for (;;) {
        // Done once the head and whole body have arrived, for example 114 bytes for head_end 100
        // and Content-Length 10; any bytes past that are ignored.
        if (head_end != std::string::npos && data.size() >= head_end + 4 + wanted) break;
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
        // A client silent for 5 seconds is closed and leaves no entry in received().
        int ready = ::poll(fds, 2, 5000);
        if (ready <= 0 || fds[1].revents) {
            ::close(fd);
            return;
        }
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            ::close(fd);
            return;
        }
        data.append(buffer, static_cast<std::size_t>(n));
        if (head_end == std::string::npos) {
            head_end = data.find("\r\n\r\n");
            if (head_end != std::string::npos)
                wanted = content_length(data.substr(0, head_end + 2));
        }
    }
    Behaviour behaviour;
    std::string reply;
    std::chrono::milliseconds interval;
    {
        std::lock_guard lock(mutex_);
        // head_end + 4 keeps the blank line that ends the head and drops the body.
        received_.push_back(data.substr(0, head_end + 4));
        behaviour = behaviour_;
        reply = reply_;
        interval = drip_interval_;
    }
    switch (behaviour) {
        case Behaviour::Reply:
            send_all(fd, reply);
            ::shutdown(fd, SHUT_WR);
            ::close(fd);
            break;
        case Behaviour::ReplyAndHold:
            send_all(fd, reply);
            held_.push_back(fd);
            break;
        case Behaviour::Silent:
            held_.push_back(fd);
            break;
        case Behaviour::Drop:
            ::close(fd);
            break;
        case Behaviour::Drip:
            drip(fd, reply, interval);
            break;
    }
}

RefusedPort::RefusedPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("refused port: socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd_);
        throw std::runtime_error("refused port: bind");
    }
    port_ = ntohs(addr.sin_port);
}

RefusedPort::~RefusedPort() { ::close(fd_); }

}  // namespace jdsim
