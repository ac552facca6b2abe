// beanpod-cli gifts records clear: forgets the shops this account has been
// through, as "清空本地领取记录" does, and where the last list run stopped:
// a resume row kept past the records would skip the shops just forgotten.

#include "cli.h"
#include "json_record.h"

namespace beanpod::cli {
namespace {

int run_clear(Cli& cli) {
    const int restored = cli.restore_login();
    if (restored != kDone) return restored;
    if (!cli.session().store_open) return kFailure;
    const int before = cli.context().store.record_count();
    cli.context().store.clear_records();
    if (cli.context().store.record_count() != 0) {
        cli.out().error("beanpod-cli: 无法清空本地领取记录");
        return kFailure;
    }
    const Text section = gbk("命令行");
    if (!cli.write_setting_value(section, "gift_resume_list", "") ||
        !cli.write_setting_value(section, "gift_resume_row", "1"))
        return kFailure;
    if (cli.out().json()) {
        auto object = new_record("records_cleared", cli.job(), cli.session().account_name());
        put(object, "records", before);
        cli.out().json_line(object);
    } else {
        cli.out().line(utf8(gbk("已清空本地领取记录")) + " (" + std::to_string(before) + ")");
    }
    return kDone;
}

}  // namespace

void add_gifts_records_command(CLI::App& gifts, Runner& chosen) {
    auto* records = gifts.add_subcommand("records", "本账号领取过的店铺记录");
    records->require_subcommand(1);
    auto* clear = records->add_subcommand(
        "clear", "清空本地领取记录（和续接行），下次列表运行不跳过任何店铺");
    clear->callback([&chosen] { chosen = run_clear; });
}

}  // namespace beanpod::cli
