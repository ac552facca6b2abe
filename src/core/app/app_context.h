#pragma once
// The one object that the GUI and the tasks share: settings, the session, the
// account's shop records, the task runner and the notifier.

#include <string>
#include <utility>
#include "app/ledger.h"
#include "app/notifier.h"
#include "app/run_report.h"
#include "app/session.h"
#include "app/shop_store.h"
#include "app/task_runner.h"
#include "settings/settings.h"

namespace beanpod::app {

class AppContext final {
public:
    explicit AppContext(Notifier& notifier,
                        std::string settings_path = settings::Settings::default_path(),
                        std::string store_directory = ShopStore::default_directory())
        : settings(std::move(settings_path)),
          store(std::move(store_directory)),
          notifier(notifier) {
        // A failed settings write or a replaced key file is told in a message box.
        settings.set_notice_handler([&notifier](const Text& message) {
            notifier.message(message, Text("\xCC\xE1\xCA\xBE\xD0\xC5\xCF\xA2"));  // 提示信息
        });
        // So is a damaged store moved aside, or one that could not be opened.
        store.set_notice_handler([&notifier](StoreNotice notice, const std::string& path) {
            notifier.message(store_notice_text(notice, path),
                             Text("\xCC\xE1\xCA\xBE\xD0\xC5\xCF\xA2"));  // 提示信息
        });
    }
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    settings::Settings settings;
    Session session;
    ShopStore store;
    Notifier& notifier;
    // The account's bean ledger, in the account's store.
    Ledger ledger{store, session};
    // Sees every run's start, rows and end: the ledger, unless a test puts
    // another in its place; none when null.
    RunObserver* run_observer = &ledger;
    // Last, so that it is destroyed first: a task still running is stopped and
    // joined while the store and session it uses still exist.
    TaskRunner tasks{session.task_running};
};

}  // namespace beanpod::app
