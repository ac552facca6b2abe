// beanpod-cli signin: the shop sign-in of the window's sign-in tab over the
// sign-in links of a text file.

#include <optional>

#include "app/list_table.h"
#include "app/task_rule.h"
#include "gifts/gift_texts.h"
#include "gifts/read_text_file.h"
#include "gifts/shop_import.h"
#include "signin/shop_sign_in.h"
#include "signin_report.h"
#include "stop_signals.h"
#include "task_driver.h"

namespace beanpod::cli {
namespace {

// Filled by CLI11 while the arguments are parsed and read later by the runner, so
// add_signin_command keeps it in a shared_ptr that both lambdas hold.
struct SignInOptions {
    std::string import_file;
};

std::vector<app::ListColumn> signin_columns() {
    return {{gbk("ID"), 40}, {gbk("店铺ID"), 100}, {gbk("签到结果"), gifts::kSignInResultWidth}};
}

int run_signin(Cli& cli, const SignInOptions& options) {
    app::ListTable table(signin_columns());
    if (!readable(cli, options.import_file)) return kFailure;
    const Text text = gifts::read_text_file(options.import_file);
    const int imported =
        gifts::import_signin_text(table, cli.settings().endpoint(settings::Role::JD_MALL),
                                  gifts::ImportSource::File, text, cli.notifier());
    // A file without sign-in links ends the run before any login is restored, so an empty list
    // never reaches JD.
    if (imported == 0) {
        cli.out().error("beanpod-cli: " + options.import_file + "：" +
                        utf8(gifts::texts::kFileWithoutLinks));
        return kFailure;
    }
    cli.notifier().clear();

    // Anything but kDone is already an exit code (no login, no reply) and is returned as it is.
    const int restored = cli.restore_login();
    if (restored != kDone) return restored;

    app::AppContext& context = cli.context();
    const Text account = context.session.account_name();
    long long processed = 0;
    signin::SignInContext run{context.settings, context.session, table, context.run_observer};
    // Each finished row is printed at once, as a JSON record or a tab-separated line. processed
    // counts it for the progress bar and the closing total.
    run.rows = [&](const signin::SignInRow& row) {
        ++processed;
        if (cli.out().json())
            cli.out().json_line(signin_row_record(row, account));
        else
            cli.out().line(row_text({std::to_string(row.row), row.item_id, signin::row_text(row)}));
        cli.out().progress(processed);
    };
    // Set only by the plan's end callback; if the task ends without reporting, it stays empty and
    // the run counts as a failure.
    std::optional<app::RunEnd> end;
    cli.out().start_progress(table.row_count());
    const int refused =
        drive_task(cli, signin::sign_in_task_plan(run, [&end](const app::RunEnd& e) { end = e; }));
    cli.out().end_progress();
    // A refusal by the task rule, whose message is already printed, takes precedence over any end.
    if (refused != kDone) return refused;
    if (!end) return kFailure;

    int code = signin_exit_code(*end);
    if (cli.out().json()) {
        cli.out().json_line(signin_summary_record(*end, account));
    } else {
        const Text message = signin::end_message(*end).text;
        // A success prints the end message on standard output. A NoReply end prints its own
        // message on standard error, and any other end with unanswered shops prints the generic
        // network text. The processed total is printed in every case, marked when the code is
        // kInterrupted.
        if (code == kDone)
            cli.out().line(utf8(message));
        else if (end->kind == app::EndKind::NoReply)
            cli.out().error("beanpod-cli: " + printable(message));
        else if (signin_network_failed(*end))
            cli.out().error("beanpod-cli: " + utf8(app::task_texts::kNetworkFailed));
        cli.out().line(utf8(gbk("共处理")) + " " + std::to_string(processed) +
                       (code == kInterrupted ? "; " + utf8(gbk("已中断")) : ""));
    }
    // A standard output that closed during the run makes it a failure whatever its end.
    if (cli.out().closed()) code = kFailure;
    return code;
}

}  // namespace

// The callback only stores the runner in chosen; nothing runs during parsing, and the runner is
// called later with the Cli.
void add_signin_command(CLI::App& parent, Runner& chosen) {
    auto options = std::make_shared<SignInOptions>();
    auto* command = parent.add_subcommand("signin", "在签到页面链接文件里的店铺签到");
    command
        ->add_option("--import", options->import_file,
                     "含店铺签到页面链接的文本文件（UTF-8 或 GBK）")
        ->type_name("FILE")
        ->required();
    command->callback(
        [&chosen, options] { chosen = [options](Cli& cli) { return run_signin(cli, *options); }; });
}

}  // namespace beanpod::cli
