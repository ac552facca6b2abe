#pragma once
// The account's JD bean balance.

#include "settings/settings.h"
#include "web/cookies.h"

namespace beanpod::login {

struct BeanBalance {
    bool ok = false;        // the reply named "jingdou"
    Text balance;           // shown unchanged; may be empty even when ok
    bool answered = false;  // a whole reply came back
};

// The balance in a profile reply: from "jingdou": up to the next ",".
BeanBalance read_bean_balance(std::string_view reply);

// GET the account profile with the session's cookies (in and out).
BeanBalance query_bean_balance(const settings::Settings& settings, web::SessionCookies& cookies);

}  // namespace beanpod::login
