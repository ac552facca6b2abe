#pragma once
// A jdsim with JD's passport and QR login, and a settings file of the
// test's own pointed at it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/settings.h"
#include "jdsim.h"
#include "login_service.h"
#include "point_settings_at.h"
#include "qr_service.h"
#include "web/cookies.h"

namespace beanpod::login::testing {

// A fresh directory for the settings file and the data directory (key file
// of the protected values), removed at the end.
class ScratchDir final {
public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "beanpod-login-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
        ::setenv("BEANPOD_CONFIG", (path_ / "config.ini").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (path_ / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (path_ / "config").c_str(), 1);
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A scripted reply of status 200 carrying `body`.
inline jdsim::ScriptedReply reply_with(std::string body) {
    jdsim::ScriptedReply reply;
    reply.body = std::move(body);
    return reply;
}

class LoginFixture : public ::testing::Test {
protected:
    LoginFixture() { jdsim::point_settings_at(sim, settings); }

    // The cookie text of a session that jdsim has open.
    Text session_cookie_text() {
        Text text;
        for (const auto& line : login.open_session()) {
            if (!text.empty()) text += "; ";
            text += line.substr(0, line.find(';'));
        }
        return text;
    }

    ScratchDir scratch;
    jdsim::JdSim sim;
    jdsim::LoginService login{sim};
    jdsim::QrService qr{sim, login};
    app::Settings settings{(scratch.path() / "config.ini").string()};
    web::SessionCookies cookies;
};

}  // namespace beanpod::login::testing
