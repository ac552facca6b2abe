/*
 * Installs routes on the simulator that answer with replies sized or shaped to strain a client.
 * One kind is a body of a chosen size, built from repeated 64 KiB blocks of `x`, sent either with
 * a declared length or chunked. The others are a reply carrying many `Set-Cookie` headers, and a
 * 302 to a plain http address on the simulator's http host, with a route at that address answering
 * `landed`. Each route is registered with an empty method string.
 */
#include "greedy_replies.h"

#include <algorithm>

namespace jdsim {

void serve_huge_body(JdSim& sim, const std::string& path, std::size_t bytes, bool announce_length) {
    sim.route("", path, [bytes, announce_length](const httplib::Request&, httplib::Response& res) {
        // Writes nothing and returns true once `offset` reaches `bytes`; otherwise it writes
        // `min(64 KiB, bytes - offset)`. With `bytes = 100000` it writes 65536, then 34464.
        auto write = [bytes](std::size_t offset, httplib::DataSink& sink) {
            static const std::string block(64 * 1024, 'x');
            if (offset >= bytes) return true;
            const std::size_t n = std::min(block.size(), bytes - offset);
            return sink.write(block.data(), n);
        };
        if (announce_length) {
            res.set_content_provider(
                bytes, "text/plain",
                [write](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    return write(offset, sink);
                });
        } else {
            res.set_chunked_content_provider(
                "text/plain", [write, bytes](std::size_t offset, httplib::DataSink& sink) {
                    // A chunked reply ends only when `sink.done()` is called. The length-declared
                    // provider stops at the announced size instead.
                    if (offset >= bytes) {
                        sink.done();
                        return true;
                    }
                    return write(offset, sink);
                });
        }
    });
}

void serve_cookie_flood(JdSim& sim, const std::string& path, int count, const std::string& prefix) {
    sim.route("", path, [count, prefix](const httplib::Request&, httplib::Response& res) {
        // Header names may repeat, so each line is added separately. Prefix `c` with count 3 gives
        // cookies `c0`, `c1` and `c2`.
        for (int i = 0; i < count; ++i)
            res.headers.emplace("Set-Cookie", prefix + std::to_string(i) + "=vvvvvvvv; path=/");
        res.set_content("flooded", "text/plain");
    });
}

void serve_downgrade_redirect(JdSim& sim, const std::string& path, const std::string& target_path) {
    // The target is built once, from the simulator's http host at the time the route is installed.
    const std::string target = "http://" + sim.http_host() + target_path;
    sim.route("", path, [target](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(target, 302);
    });
    sim.route("", target_path, [](const httplib::Request&, httplib::Response& res) {
        res.set_content("landed", "text/plain");
    });
}

}  // namespace jdsim
