#pragma once
// Routes on a JdSim whose replies try to make the client hold too much or
// hand over what it should keep: a huge body, a flood of Set-Cookie lines, a
// redirect from https down to plain http.

#include <cstddef>
#include <string>

#include "jdsim.h"

namespace jdsim {

// `bytes` of "x" at `path`, with a Content-Length when `announce_length`,
// else chunked (the client learns the size only as it reads).
void serve_huge_body(JdSim& sim, const std::string& path, std::size_t bytes, bool announce_length);

// A reply with `count` Set-Cookie lines, "<prefix><i>=<value of 8 bytes>".
void serve_cookie_flood(JdSim& sim, const std::string& path, int count,
                        const std::string& prefix = "flood");

// A 302 from `path` to the same host's plain-http port at `target_path`.
void serve_downgrade_redirect(JdSim& sim, const std::string& path, const std::string& target_path);

}  // namespace jdsim
