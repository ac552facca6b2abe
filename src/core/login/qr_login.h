#pragma once
// QR-code login: the code picture, its scan state and the ticket exchange.
//
// Every request carries the session's cookie text in and out, so the cookies
// JD sets along the way (the code's token among them) collect in it. The
// routines keep no state: the caller holds the token and ticket (Session's
// token and ticket (the login flow does) and calls from any one thread at a
// time.

#include "settings/settings.h"
#include "text/text.h"
#include "web/cookies.h"

namespace beanpod::login {

enum class QrState {
    Waiting = 0,
    Expired = 1,
    Scanned = 2,
    Confirmed = 3,
    NoMatch = 4,
};

struct QrCode {
    Bytes picture;  // empty when the request failed
    Text token;     // the 32 characters after "wlfstk_smdl=" in the cookies; empty when absent
    bool answered = false;  // the picture came back whole
};

struct QrCheck {
    QrState state = QrState::NoMatch;
    Text ticket;            // set on Confirmed (possibly empty)
    bool answered = false;  // a whole reply came back (set by check_qr_state)
};

// GET the picture of a new code; the token is read from the merged cookies.
QrCode fetch_qr_code(const settings::Settings& settings, web::SessionCookies& cookies);

// Classifies a scan-state reply (GBK text) by the first test that holds.
QrCheck classify_qr_reply(std::string_view reply);

// GET the scan state of the code with `token`.
QrCheck check_qr_state(const settings::Settings& settings, web::SessionCookies& cookies,
                       std::string_view token);

// Exchanges the ticket of a confirmed scan for the logged-in cookies. True
// when JD accepted it; the merged cookie text is then stored as "cookies".
// `answered`, when given, tells whether a whole reply came back.
bool validate_qr_ticket(const settings::Settings& settings, web::SessionCookies& cookies,
                        std::string_view ticket, bool* answered = nullptr);

}  // namespace beanpod::login
