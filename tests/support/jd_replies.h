#pragma once
// Helpers for tests that talk to jdsim: scripted replies and the cookies of
// a session that jdsim's login service has open.

#include <chrono>
#include <string>

#include "jdsim.h"
#include "login_service.h"
#include "text/text.h"

namespace beanpod::testing {

// A scripted reply of status 200 carrying `body`, after `delay_ms`.
inline jdsim::ScriptedReply reply_with(std::string body, int delay_ms = 0) {
    jdsim::ScriptedReply reply;
    reply.body = std::move(body);
    reply.delay = std::chrono::milliseconds(delay_ms);
    return reply;
}

// The cookie text ("a=1; b=2") of a new session that `login` has open.
inline Text open_session_cookies(jdsim::LoginService& login) {
    Text text;
    for (const auto& line : login.open_session()) {
        if (!text.empty()) text += "; ";
        text += line.substr(0, line.find(';'));
    }
    return text;
}

}  // namespace beanpod::testing
