#pragma once
// What the command line tests share: the demo account, and beanpod-cli's
// output read back (lines, and --json lines with the core's JSON reader).

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "login_service.h"
#include "script/json_doc.h"
#include "text/charset.h"

namespace beanpod::cli::testing {

// Pauses and waits of a run are skipped.
inline const std::vector<std::string> kInstant = {"BEANPOD_CLI_INSTANT_WAITS=1"};

inline jdsim::JdAccount demo_account() {
    jdsim::JdAccount account;
    account.login_name = "demo";
    account.password = "demo1234";
    account.real_name = "demo";
    account.beans = "1234";
    return account;
}

// The cookie text of a fresh jdsim session, as a login leaves it in the settings.
inline std::string session_cookie_text(jdsim::LoginService& login) {
    std::string cookies;
    for (const std::string& line : login.open_session()) {
        if (!cookies.empty()) cookies += "; ";
        cookies += line.substr(0, line.find(';'));
    }
    return cookies;
}

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A --json line read back with the core's own JSON reader.
inline script::JsonDoc parse_line(const std::string& line) {
    script::JsonDoc doc;
    doc.init();
    EXPECT_TRUE(doc.parse(text::utf8_to_gbk(line))) << line;
    return doc;
}

inline std::string field(const script::JsonDoc& doc, std::string_view path) {
    return text::gbk_to_utf8(doc.get_text(path));
}

}  // namespace beanpod::cli::testing
