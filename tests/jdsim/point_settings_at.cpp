#include "point_settings_at.h"

#include "web/web_request.h"

namespace jdsim {

void point_settings_at(const JdSim& sim, const beanpod::settings::Settings& settings) {
    using beanpod::settings::Role;
    // The roles the system addresses with "http://"; all others, every role
    // a login's cookie goes to included, use "https://".
    for (Role role : {Role::JD_ITEM, Role::MAKER_API}) {
        settings.set_endpoint(role, sim.http_host());
    }
    for (Role role : {Role::JD_PASSPORT, Role::JD_QR, Role::JD_AUTHCODE, Role::JD_WWW,
                      Role::JD_HOME, Role::JD_MALL, Role::JD_SHOP_GIFT, Role::MAKER_SITE,
                      Role::JD_FOLLOW, Role::JD_PRICE, Role::JD_TRY}) {
        settings.set_endpoint(role, sim.https_host());
    }
    settings.set_ca_file(sim.ca_file());
    beanpod::web::set_transport_config({.extra_ca_file = sim.ca_file()});
}

}  // namespace jdsim
