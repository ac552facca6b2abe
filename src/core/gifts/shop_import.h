#pragma once
// Filling the shop lists: from any text holding links to JD shop pages
// (clipboard or file), and, for the gift list, from the packaged shop list.

#include <string_view>
#include <vector>
#include "text/text.h"

namespace beanpod::app {
class ListTable;
class Notifier;
}  // namespace beanpod::app

namespace beanpod::gifts {

class GiftList;
struct GiftRunState;

// A link pattern (capture group 1: the shop number) and the text that a
// source must contain before it is searched at all.
struct LinkPattern {
    Text pattern;
    Text precheck;
};
// Links to shop index pages ("index-<n>.html") and sign-in pages
// ("shopSign-<n>.html") on the JD_MALL host. A link counts only after a
// character other than ">": not at the very start, not as an anchor's text.
LinkPattern shop_index_link_pattern(std::string_view mall_host);
LinkPattern shop_signin_link_pattern(std::string_view mall_host);

enum class ImportSource { Clipboard, File };

// The import buttons of the gift list: without the pre-check text the source's
// message is shown and the list stays as it was; otherwise the list is
// replaced by one row per link. Returns the rows inserted.
int import_gift_text(GiftList& list, GiftRunState& state, std::string_view mall_host,
                     ImportSource source, std::string_view text, app::Notifier& notifier);
// The import buttons of the sign-in list ("ID", "店铺ID", "签到结果"): rows
// are added after the existing ones; the result column narrows once the list
// is longer than the view.
int import_signin_text(app::ListTable& list, std::string_view mall_host, ImportSource source,
                       std::string_view text, app::Notifier& notifier);

// An import in two halves, so that a large text can be searched off the GUI
// thread: find_gift_links touches nothing but its arguments (any thread);
// apply_gift_links then fills the list in one batch, or shows the source's
// message when the pre-check failed.
struct FoundLinks {
    bool precheck_passed = false;
    std::vector<Text> numbers;  // shop numbers, in order
};
FoundLinks find_gift_links(std::string_view mall_host, std::string_view text);
int apply_gift_links(GiftList& list, GiftRunState& state, ImportSource source,
                     const FoundLinks& found, app::Notifier& notifier);

// The searches behind them, without the pre-check.
int import_gift_links(GiftList& list, GiftRunState& state, const LinkPattern& links,
                      std::string_view text, app::Notifier& notifier);
int import_signin_links(app::ListTable& list, const LinkPattern& links, std::string_view text,
                        app::Notifier& notifier);

// Appends the records of a packaged shop list (JSON) to the gift list and
// says so (an empty or unreadable list says there is nothing to import);
// returns the rows added. It neither empties the list nor resets
// the resume row nor changes column widths.
int import_packaged_list(GiftList& list, std::string_view list_json, app::Notifier& notifier);

// Empties the gift list; the next list run starts at the first row.
void clear_gift_list(GiftList& list, GiftRunState& state);

// Widths of the sign-in list's result column.
inline constexpr int kSignInResultWidth = 388;
inline constexpr int kSignInNarrowResultWidth = 370;

}  // namespace beanpod::gifts
