// beanpod-cli gifts: the follower gift collection of the window's first tab.

#include "cli.h"

namespace beanpod::cli {

void add_gifts_commands(CLI::App& parent, Runner& chosen) {
    auto* gifts = parent.add_subcommand("gifts", "领取店铺关注礼包里的京豆");
    gifts->require_subcommand(1);
    add_gifts_list_command(*gifts, chosen);
    add_gifts_scan_command(*gifts, chosen);
    add_gifts_records_command(*gifts, chosen);
}

}  // namespace beanpod::cli
