#pragma once
// A JdSim per test, trusted through the transport's extra CA file. The
// time-outs are the program's own: a short stall limit would fail a healthy
// reply that a busy machine (or a sanitizer build) delays. Tests of silent
// servers shorten them for themselves.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jdsim.h"
#include "web/web_request.h"

namespace beanpod::web::testing {

class WebRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        TransportConfig config;
        config.extra_ca_file = sim.ca_file();
        set_transport_config(config);
    }

    // For a server that accepts and then says nothing: it ends in half a second.
    void use_short_time_outs() const {
        TransportConfig config;
        config.extra_ca_file = sim.ca_file();
        config.connect_timeout_ms = 2000;
        config.stall_timeout_ms = 500;
        set_transport_config(config);
    }

    std::string http(const std::string& path_and_query) const {
        return "http://" + sim.http_host() + path_and_query;
    }
    std::string https(const std::string& path_and_query) const {
        return "https://" + sim.https_host() + path_and_query;
    }

    // The header lines of a sent head, without the request line and without
    // Host and User-Agent, which libcurl adds outside the composed block.
    static std::vector<std::string> block_lines(const std::string& head) {
        std::vector<std::string> lines;
        std::size_t pos = head.find("\r\n") + 2;
        while (pos < head.size()) {
            std::size_t end = head.find("\r\n", pos);
            if (end == std::string::npos || end == pos) break;
            std::string line = head.substr(pos, end - pos);
            if (line.rfind("Host: ", 0) != 0) lines.push_back(line);
            pos = end + 2;
        }
        return lines;
    }
    static std::string request_line(const std::string& head) {
        return head.substr(0, head.find("\r\n"));
    }

    jdsim::JdSim sim;
};

}  // namespace beanpod::web::testing
