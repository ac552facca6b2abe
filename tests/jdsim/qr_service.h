#pragma once
// jdsim's QR login: code pictures that are real QR codes, the scan state of
// each code, and the exchange of a confirmed scan's ticket for a session.
//
// Every code picture sets the "wlfstk_smdl" cookie to the code's 32-character
// token. A code waits for a scan until a test (or the demo) moves it on:
// scan(), confirm(), expire(), or auto_advance() for a demo that confirms by
// itself after a few polls. Tickets open sessions through the LoginService.

#include <memory>
#include <string>

#include "jdsim.h"
#include "login_service.h"

namespace jdsim {

enum class QrScan { Waiting, Scanned, Confirmed, Expired };

class QrService final {
public:
    QrService(JdSim& sim, LoginService& login);
    QrService(const QrService&) = delete;
    QrService& operator=(const QrService&) = delete;

    // The token of the newest code served; empty before the first.
    std::string latest_token() const;
    QrScan state(const std::string& token) const;
    // The text the code picture holds for `token`.
    std::string code_content(const std::string& token) const;

    void scan(const std::string& token);
    // Confirms the scan and issues a ticket, which the next state poll reports.
    void confirm(const std::string& token);
    void expire(const std::string& token);
    std::string ticket(const std::string& token) const;

    // With `polls` > 0, every code moves one step on (waiting, scanned,
    // confirmed) after that many state polls; 0 switches it off.
    void auto_advance(int polls);
    // When set, ticket validation answers with a failure returnCode.
    void reject_tickets(bool reject);

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace jdsim
