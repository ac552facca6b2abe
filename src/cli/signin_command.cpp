// beanpod-cli signin: the shop sign-in of the window's sign-in tab over the
// sign-in links of a text file.

#include <map>

#include "app/list_table.h"
#include "app/task_rule.h"
#include "gifts/gift_texts.h"
#include "gifts/read_text_file.h"
#include "gifts/shop_import.h"
#include "signin/shop_sign_in.h"
#include "signin/signin_texts.h"
#include "stop_signals.h"
#include "task_driver.h"

namespace beanpod::cli {
namespace {

struct SignInOptions {
    std::string import_file;
};

// The button caption has no place in a terminal.
class CliSignInControls final : public signin::SignInControls {
public:
    void set_button_caption(const Text&) override {}
};

std::vector<app::ListColumn> signin_columns() {
    return {{gbk("ID"), 40}, {gbk("店铺ID"), 100}, {gbk("签到结果"), gifts::kSignInResultWidth}};
}

int run_signin(Cli& cli, const SignInOptions& options) {
    app::ListTable table(signin_columns());
    if (!readable(cli, options.import_file)) return kFailure;
    const Text text = gifts::read_text_file(options.import_file);
    gifts::import_signin_text(table, cli.settings().endpoint(app::Role::JD_MALL),
                              gifts::ImportSource::File, text, cli.notifier());
    if (cli.notifier().said(gifts::texts::kFileWithoutLinks)) {
        cli.out().error("beanpod-cli: " + options.import_file + ": " +
                        utf8(gifts::texts::kFileWithoutLinks));
        return kFailure;
    }
    cli.notifier().clear();

    const int restored = cli.restore_login();
    if (restored != kDone) return restored;

    long long processed = 0;
    std::map<Text, long long> results;
    table.set_listener([&](app::ListTable::Change change, int row, int, int column) {
        if (change != app::ListTable::Change::CellChanged || column != signin::kResultColumn)
            return;
        const std::vector<Text> cells = table.row(row);
        const Text& result = cells[signin::kResultColumn];
        if (result == signin::texts::kSigningIn) return;
        ++processed;
        ++results[result];
        if (cli.out().json()) {
            auto object = script::JsonValue::object();
            object.members().set("type", script::JsonValue::string("row"));
            object.members().set("id", script::JsonValue::string(cells[signin::kIdColumn]));
            object.members().set("shop_id", script::JsonValue::string(cells[signin::kShopColumn]));
            object.members().set("result", script::JsonValue::string(result));
            cli.out().json_line(object);
        } else {
            cli.out().line(row_text(cells));
        }
        cli.out().progress(processed);
    });

    CliSignInControls controls;
    app::AppContext& context = cli.context();
    signin::SignInContext run{context.settings, context.session, table, controls, context.notifier};
    cli.out().start_progress(table.row_count());
    const int refused = drive_task(cli, signin::sign_in_task_plan(run));
    cli.out().end_progress();
    table.set_listener({});
    if (refused != kDone) return refused;

    int code = kDone;
    if (cli.out().closed())
        code = kFailure;
    else if (stop_requested())
        code = kInterrupted;
    // A shop JD never answered for is not signed in: the run is no success.
    const bool network_failed = results.count(Text(signin::texts::kNetworkFailed)) > 0;
    if (code == kDone && network_failed) {
        cli.out().error("beanpod-cli: " + utf8(app::task_texts::kNetworkFailed));
        code = kFailure;
    }
    const bool finished = code == kDone && cli.notifier().said(signin::texts::kAllSignedIn);
    if (cli.out().json()) {
        auto summary = script::JsonValue::object();
        summary.members().set("type", script::JsonValue::string("summary"));
        summary.members().set("mode", script::JsonValue::string("signin"));
        summary.members().set("processed",
                              script::JsonValue::number(static_cast<double>(processed)));
        auto counts = script::JsonValue::object();
        for (const auto& [result, count] : results)
            counts.members().set(result, script::JsonValue::number(static_cast<double>(count)));
        summary.members().set("results", std::move(counts));
        summary.members().set("interrupted", script::JsonValue::boolean(code == kInterrupted));
        summary.members().set("network_failed", script::JsonValue::boolean(network_failed));
        summary.members().set(
            "message",
            script::JsonValue::string(finished ? Text(signin::texts::kAllSignedIn) : Text()));
        summary.members().set("exit_code", script::JsonValue::number(code));
        cli.out().json_line(summary);
    } else {
        if (finished) cli.out().line(utf8(signin::texts::kAllSignedIn));
        cli.out().line(utf8(gbk("共处理")) + " " + std::to_string(processed) +
                       (code == kInterrupted ? "; " + utf8(gbk("已中断")) : ""));
    }
    if (cli.out().closed()) code = kFailure;
    return code;
}

}  // namespace

void add_signin_command(CLI::App& parent, Runner& chosen) {
    auto options = std::make_shared<SignInOptions>();
    auto* command =
        parent.add_subcommand("signin", "Sign in at the shops of a file of sign-in page links");
    command
        ->add_option("--import", options->import_file,
                     "Text file holding links to shops' sign-in pages (UTF-8 or GBK)")
        ->required();
    command->callback(
        [&chosen, options] { chosen = [options](Cli& cli) { return run_signin(cli, *options); }; });
}

}  // namespace beanpod::cli
