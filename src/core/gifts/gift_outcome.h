#pragma once
// What happened to one shop of a gift run, and how a gift run ended, as
// typed values; and the one table that turns them into the texts the user
// knows (the list's cells, the end's message), for the window and the
// command line alike.

#include <string_view>

#include "app/run_report.h"
#include "text/text.h"

namespace beanpod::gifts {

enum class GiftOutcome {
    Drawn,         // the package was drawn
    NoBeans,       // the bean-only rule kept a package without beans from being drawn
    AlreadyDrawn,  // JD: this account has drawn the package before
    NotOpened,     // JD: the shop has no gift package
    Refused,       // JD refused the draw
    QueryError,    // JD's reply to the query listed nothing readable
    NoReply,       // no reply (or one that broke off): nothing is known of the shop
    AlreadyDone,   // the account's records hold the shop: skipped without a request
    Stopped,       // a stop gave up the shop's request in hand: nothing is known
};

// Stable English code of an outcome ("drawn", "no_beans", ...).
std::string_view outcome_code(GiftOutcome outcome);
// The display text of an outcome, GBK: the words the list shows for it.
std::string_view outcome_text(GiftOutcome outcome);
// JD answered about the shop (a verdict of any kind).
bool outcome_answered(GiftOutcome outcome);
// The account now follows the shop: drawing a follower package follows it,
// whatever JD answered to the draw. What the day's follow quota counts.
bool outcome_follows_shop(GiftOutcome outcome);

using GiftRowEvent = app::RowEvent<GiftOutcome>;
using GiftRowSink = app::RowSink<GiftOutcome>;

// The beans a prize text offers: the sum of its 京豆【N】 elements
// ("京豆【5】东券【100-5】" gives 5); 0 when it offers none.
long long prize_beans(std::string_view prize_text);

// The two cells of the gift list that a shop's outcome fills, GBK.
struct GiftCells {
    Text prize;  // "礼包内容"
    Text state;  // "状态"
};
// `package_found`: the query listed a package (its prize text is `prize_text`),
// so an outcome without a reply belongs to the draw, not to the query.
GiftCells gift_cells(GiftOutcome outcome, bool package_found, const Text& prize_text);

// The message that ends a run, GBK, under the title "提示信息"; empty for none.
Text end_message(const app::RunEnd& end);

}  // namespace beanpod::gifts
