#pragma once
// What the trial tests share: jdsim with the trial centre, settings pointed
// at it, a session, the trial list, plain-value controls, a recording
// notifier and an instant pause that records what it was asked to wait.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "../gifts/gift_test_env.h"
#include "app/session.h"
#include "app/shop_store.h"
#include "trial_service.h"
#include "trials/trial_list.h"
#include "trials/trial_records.h"
#include "trials/trial_run.h"
#include "trials/trial_run_values.h"

namespace beanpod::trials::testing {

using beanpod::testing::ScratchDir;
using gifts::testing::gbk;
using gifts::testing::RecordingNotifier;
using gifts::testing::reply_with;
using gifts::testing::utf8;

class TrialFixture : public ::testing::Test {
protected:
    TrialFixture() { jdsim::point_settings_at(sim, settings); }

    // A synchronous run on this thread, as the task thread would make it.
    // The flag is cleared afterwards, as the task runner does.
    app::RunEnd collect() {
        session.task_running = true;
        const app::RunEnd end = run_trial_collection(context);
        session.task_running = false;
        return end;
    }
    app::RunEnd apply() {
        session.task_running = true;
        const app::RunEnd end = run_trial_application(context);
        session.task_running = false;
        return end;
    }
    void log_in(const std::string& account) {
        session.session_cookies.set("pin=" + account + "; thor=T");
        session.set_account_name(account);
        session.logged_in = true;
    }

    Text cell(int row, int column) const { return table.cell(row, column); }
    std::vector<Text> column(int c) const {
        std::vector<Text> out;
        for (int r = 0; r < table.row_count(); ++r) out.push_back(table.cell(r, c));
        return out;
    }
    std::vector<Text> messages() const {
        std::vector<Text> out;
        for (const auto& m : notifier.messages()) out.push_back(m.text);
        return out;
    }

    ScratchDir scratch;
    jdsim::JdSim sim;
    jdsim::TrialService trials{sim};
    settings::Settings settings{(scratch.path() / "config.ini").string()};
    RecordingNotifier notifier;
    app::Session session;
    app::ListTable table{TrialList::columns()};
    TrialList list{table};
    TrialRunValues controls;
    app::ShopStore store{(scratch.path() / "softinfo").string()};
    TrialRecords records{store};
    std::vector<long long> pauses;
    std::function<bool(long long)> pause_hook;
    TrialRunContext context{settings,
                            session,
                            list,
                            controls,
                            notifier,
                            [this](long long seconds) {
                                pauses.push_back(seconds);
                                return pause_hook ? pause_hook(seconds) : true;
                            },
                            &records};
};

}  // namespace beanpod::trials::testing
