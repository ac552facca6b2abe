// beanpod-cli gifts records clear: forgets the shops this account has been
// through, as "清空本地领取记录" does.

#include "cli.h"

namespace beanpod::cli {
namespace {

int run_clear(Cli& cli) {
    const int restored = cli.restore_login();
    if (restored != kDone) return restored;
    if (!cli.session().store_open) return kFailure;
    const int before = cli.context().store.record_count();
    cli.context().store.clear_records();
    if (cli.context().store.record_count() != 0) {
        cli.out().error("beanpod-cli: the shop records could not be cleared");
        return kFailure;
    }
    if (cli.out().json()) {
        auto object = script::JsonValue::object();
        object.members().set("type", script::JsonValue::string("records_cleared"));
        object.members().set("records", script::JsonValue::number(before));
        cli.out().json_line(object);
    } else {
        cli.out().line(utf8(gbk("已清空本地领取记录")) + " (" + std::to_string(before) + ")");
    }
    return kDone;
}

}  // namespace

void add_gifts_records_command(CLI::App& gifts, Runner& chosen) {
    auto* records = gifts.add_subcommand("records", "The account's record of shops gone through");
    records->require_subcommand(1);
    auto* clear =
        records->add_subcommand("clear", "Forget every shop, so the next list run skips none");
    clear->callback([&chosen] { chosen = run_clear; });
}

}  // namespace beanpod::cli
