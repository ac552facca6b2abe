#pragma once
// A jdsim with JD's passport and QR login, and a settings file of the
// test's own pointed at it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "jd_replies.h"
#include "jdsim.h"
#include "login_service.h"
#include "point_settings_at.h"
#include "qr_service.h"
#include "scratch_dir.h"
#include "settings/settings.h"
#include "web/cookies.h"

namespace beanpod::login::testing {

using beanpod::testing::ScratchDir;

using beanpod::testing::reply_with;

class LoginFixture : public ::testing::Test {
protected:
    LoginFixture() { jdsim::point_settings_at(sim, settings); }

    // The cookie text of a session that jdsim has open.
    Text session_cookie_text() { return beanpod::testing::open_session_cookies(login); }

    ScratchDir scratch;
    jdsim::JdSim sim;
    jdsim::LoginService login{sim};
    jdsim::QrService qr{sim, login};
    settings::Settings settings{(scratch.path() / "config.ini").string()};
    web::SessionCookies cookies;
};

}  // namespace beanpod::login::testing
