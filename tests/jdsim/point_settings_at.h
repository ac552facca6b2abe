#pragma once
// Points every endpoint role of a settings file at a JdSim and trusts its
// certificate, so that a test's requests reach jdsim and nothing else.

#include "jdsim.h"
#include "settings/settings.h"

namespace jdsim {

// JD's roles and the maker's API go to the HTTPS port (MAKER_SITE, only ever
// opened in a browser, to HTTP); the settings' CA file and the process-wide
// transport configuration both name jdsim's certificate.
void point_settings_at(const JdSim& sim, const beanpod::settings::Settings& settings);

}  // namespace jdsim
