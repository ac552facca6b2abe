/*
 * Simulates JD's QR login over three routes. /show issues a token and its QR picture, /check
 * answers a token's scan state in JD's JSONP form, and /uc/qrCodeTicketValidation trades a
 * confirmed code's ticket for a login session. A code moves from waiting to scanned to confirmed,
 * either when the test calls scan and confirm or when auto_advance steps it on state polls; expire
 * ends it. The route handlers and the public methods share Impl under one mutex. Sessions come
 * from the LoginService's opener, which stays usable after that service is gone.
 */
#include "qr_service.h"

#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "login_pictures.h"
#include "sim_text.h"

namespace jdsim {

using namespace sim_text;

struct QrService::Impl {
    struct Code {
        QrScan state = QrScan::Waiting;
        std::string ticket;
        int polls = 0;  // state polls since the last step (auto_advance)
    };

    JdSim& sim;
    std::function<std::vector<std::string>()> open_session;
    mutable std::mutex mutex;
    std::map<std::string, Code> codes;
    // A ticket is added as unused when its code is confirmed. Its one successful validation marks
    // it used.
    std::map<std::string, bool> tickets;  // ticket -> already used
    // The token of the most recently served picture, returned by latest_token().
    std::string latest;
    // The number of polls per step under auto_advance. Zero or less turns stepping off.
    int advance_after = 0;
    bool reject = false;

    Impl(JdSim& s, LoginService& l) : sim(s), open_session(l.session_opener()) {}

    std::string content(const std::string& token) const {
        return "https://" + sim.https_host() + "/cgi-bin/m/qrlogin?k=" + token;
    }

    // Caller holds the mutex.
    void confirm_locked(Code& code) {
        code.state = QrScan::Confirmed;
        if (code.ticket.empty()) {
            // A confirmed code keeps its first ticket, so confirming again never issues a second
            // one. The ticket is 64 characters long.
            code.ticket = "AAE" + random_token(61);
            tickets[code.ticket] = false;
        }
    }

    void step_locked(Code& code) {
        // With advance_after set to 2, the second poll moves a code from Waiting to Scanned and
        // the fourth moves it to Confirmed. Confirmed and Expired codes still count polls, but
        // their state does not change.
        if (advance_after <= 0 || ++code.polls < advance_after) return;
        code.polls = 0;
        if (code.state == QrScan::Waiting) {
            code.state = QrScan::Scanned;
        } else if (code.state == QrScan::Scanned) {
            confirm_locked(code);
        }
    }

    // JD's pretty-printed reply; the ticket's marker holds spaces around the colon.
    static std::string state_reply(const Code* code) {
        // An unknown token gets the same expired answer, code 203.
        if (!code || code->state == QrScan::Expired) {
            return "{\n   \"code\" : 203,\n   \"msg\" : \"二维码过期，请重新扫描\"\n}";
        }
        switch (code->state) {
            case QrScan::Waiting:
                return "{\n   \"code\" : 201,\n   \"msg\" : \"二维码未扫描 ，请扫描二维码\"\n}";
            case QrScan::Scanned:
                return "{\n   \"code\" : 202,\n   \"msg\" : \"请手机客户端确认登录\"\n}";
            default:
                return "{\n   \"code\" : 200,\n   \"ticket\" : \"" + code->ticket + "\"\n}";
        }
    }
};

QrService::QrService(JdSim& sim, LoginService& login) : impl_(std::make_shared<Impl>(sim, login)) {
    auto impl = impl_;

    sim.route("GET", "/show", [impl](const httplib::Request&, httplib::Response& res) {
        const std::string token = random_token(32);
        {
            std::lock_guard lock(impl->mutex);
            // Each picture gets a fresh waiting code. Earlier tokens stay in the map and keep
            // working.
            impl->codes[token] = {};
            impl->latest = token;
        }
        res.set_header("Set-Cookie", "wlfstk_smdl=" + token + "; Domain=.jd.com; Path=/");
        res.set_content(qr_code_png(impl->content(token)), "image/png");
    });

    sim.route("GET", "/check", [impl](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(impl->mutex);
        auto found = impl->codes.find(req.get_param_value("token"));
        Impl::Code* code = found == impl->codes.end() ? nullptr : &found->second;
        // The reply is built before stepping. The poll that advances a code therefore still
        // reports the old state, and the next poll shows the new one.
        const std::string reply =
            req.get_param_value("callback") + "(" + Impl::state_reply(code) + ")";
        if (code) impl->step_locked(*code);
        res.set_content(reply, "text/html; charset=utf-8");
    });

    sim.route("GET", "/uc/qrCodeTicketValidation",
              [impl](const httplib::Request& req, httplib::Response& res) {
                  std::lock_guard lock(impl->mutex);
                  auto found = impl->tickets.find(req.get_param_value("t"));
                  // The ticket is refused when rejecting is switched on, when it was never issued,
                  // or when it has already been used once.
                  if (impl->reject || found == impl->tickets.end() || found->second) {
                      res.set_content("{\"returnCode\":1,\"url\":\"\",\"message\":\"ticket无效\"}",
                                      "text/html; charset=utf-8");
                      return;
                  }
                  found->second = true;
                  // The ticket is marked used before the session opens. Each Set-Cookie line is
                  // added as its own header.
                  for (const auto& line : impl->open_session())
                      res.headers.emplace("Set-Cookie", line);
                  res.set_content("{\"returnCode\":0,\"url\":\"https://www.jd.com\"}",
                                  "text/html; charset=utf-8");
              });
}

std::string QrService::latest_token() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->latest;
}

QrScan QrService::state(const std::string& token) const {
    std::lock_guard lock(impl_->mutex);
    auto found = impl_->codes.find(token);
    // An unknown token reads as Expired, which matches what /check answers.
    return found == impl_->codes.end() ? QrScan::Expired : found->second.state;
}

std::string QrService::code_content(const std::string& token) const {
    return impl_->content(token);
}

void QrService::scan(const std::string& token) {
    std::lock_guard lock(impl_->mutex);
    auto found = impl_->codes.find(token);
    // Only a waiting code can be scanned. A scanned, confirmed or expired code stays as it is.
    if (found != impl_->codes.end() && found->second.state == QrScan::Waiting)
        found->second.state = QrScan::Scanned;
}

void QrService::confirm(const std::string& token) {
    std::lock_guard lock(impl_->mutex);
    auto found = impl_->codes.find(token);
    // Confirming may skip the scanned step. Only an expired or unknown code is left alone.
    if (found != impl_->codes.end() && found->second.state != QrScan::Expired)
        impl_->confirm_locked(found->second);
}

void QrService::expire(const std::string& token) {
    std::lock_guard lock(impl_->mutex);
    auto found = impl_->codes.find(token);
    // The entry and its ticket stay in place, so ticket() still returns the ticket and an already
    // issued ticket still passes validation.
    if (found != impl_->codes.end()) found->second.state = QrScan::Expired;
}

std::string QrService::ticket(const std::string& token) const {
    std::lock_guard lock(impl_->mutex);
    auto found = impl_->codes.find(token);
    return found == impl_->codes.end() ? std::string() : found->second.ticket;
}

void QrService::auto_advance(int polls) {
    std::lock_guard lock(impl_->mutex);
    // Poll counts the codes have already made are kept, not reset.
    impl_->advance_after = polls;
}

void QrService::reject_tickets(bool reject) {
    std::lock_guard lock(impl_->mutex);
    impl_->reject = reject;
}

}  // namespace jdsim
