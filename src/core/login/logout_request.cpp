/*
 * Sends JD's logout request to the passport host with the session's cookies and ignores the reply,
 * so a local logout never waits on it.
 */
#include "login/logout_request.h"

#include "web/web_request.h"

namespace beanpod::login {

void request_logout(const settings::Settings& settings, web::SessionCookies& cookies) {
    web::WebRequestArgs args;
    args.url =
        "https://" + settings.endpoint(settings::Role::JD_PASSPORT) + "/uc/login?ltype=logout";
    args.cookies = cookies;
    web::WebRequest(args);
}

}  // namespace beanpod::login
