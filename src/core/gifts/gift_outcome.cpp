/*
 * Maps each gift outcome to its stable code, its GBK display text and its two list cells, and
 * decides which outcomes count as JD answering or as following the shop. It also sums the beans a
 * prize text names and picks a run's closing message from how the run ended. A value outside an
 * enum falls to the trailing returns: "unknown", an empty text or empty cells.
 */
#include "gifts/gift_outcome.h"

#include <string>

#include "gifts/gift_texts.h"

namespace beanpod::gifts {
namespace {

constexpr std::string_view kBeanPrize = "\xBE\xA9\xB6\xB9\xA1\xBE";  // 京豆【
constexpr std::string_view kClose = "\xA1\xBF";                      // 】

}  // namespace

std::string_view outcome_code(GiftOutcome outcome) {
    switch (outcome) {
        case GiftOutcome::Drawn:
            return "drawn";
        case GiftOutcome::NoBeans:
            return "no_beans";
        case GiftOutcome::AlreadyDrawn:
            return "already_drawn";
        case GiftOutcome::NotOpened:
            return "not_opened";
        case GiftOutcome::Refused:
            return "refused";
        case GiftOutcome::QueryError:
            return "query_error";
        case GiftOutcome::NoReply:
            return "no_reply";
        case GiftOutcome::AlreadyDone:
            return "already_done";
        case GiftOutcome::Stopped:
            return "stopped";
    }
    return "unknown";
}

std::string_view outcome_text(GiftOutcome outcome) {
    switch (outcome) {
        case GiftOutcome::Drawn:
            return texts::kDrawSucceeded;
        case GiftOutcome::NoBeans:
            return texts::kSkippedNoBeans;
        case GiftOutcome::AlreadyDrawn:
            return texts::kAlreadyDrawn;
        case GiftOutcome::NotOpened:
            return texts::kNotOpened;
        case GiftOutcome::Refused:
            return texts::kDrawFailed;
        case GiftOutcome::QueryError:
            return texts::kQueryError;
        case GiftOutcome::NoReply:
            return texts::kNetworkFailed;
        case GiftOutcome::AlreadyDone:
            return texts::kSkippedRepeat;
        case GiftOutcome::Stopped:
            return texts::kStopped;
    }
    return {};
}

bool outcome_answered(GiftOutcome outcome) {
    // AlreadyDone was skipped without a request, and NoReply and Stopped know nothing of the shop;
    // every other outcome is a verdict from JD.
    return outcome != GiftOutcome::NoReply && outcome != GiftOutcome::Stopped &&
           outcome != GiftOutcome::AlreadyDone;
}

bool outcome_follows_shop(GiftOutcome outcome) {
    // NoBeans never sent a draw, so it never follows; only the two outcomes that sent one do.
    return outcome == GiftOutcome::Drawn || outcome == GiftOutcome::Refused;
}

long long prize_beans(std::string_view prize_text) {
    long long beans = 0;
    std::size_t at = 0;
    // Each pass consumes one bracket pair: "京豆【5】东券【100-5】京豆【3】" sums 5 and 3 to 8, and the 东券
    // bracket never matches the prefix.
    while ((at = text::gbk_find(prize_text, kBeanPrize, at)) != std::string_view::npos) {
        at += kBeanPrize.size();
        const std::size_t close = text::gbk_find(prize_text, kClose, at);
        // A bracket left open was cut off: its number may be cut short too.
        if (close == std::string_view::npos) break;
        // At most twelve digits keeps stoll far from overflow; "京豆【abc】" or "京豆【】" adds nothing,
        // and the search goes on past it.
        const std::string_view amount = prize_text.substr(at, close - at);
        // A whole number of beans; anything else in the brackets is not a count.
        if (!amount.empty() && amount.size() <= 12 &&
            amount.find_first_not_of("0123456789") == std::string_view::npos)
            beans += std::stoll(std::string(amount));
        at = close + kClose.size();
    }
    return beans;
}

GiftCells gift_cells(GiftOutcome outcome, bool package_found, const Text& prize_text) {
    switch (outcome) {
        case GiftOutcome::Drawn:
        case GiftOutcome::NoBeans:
        case GiftOutcome::Refused:
            // The query found a package here, so its prize text fills the content cell and the
            // verdict fills the state cell.
            return {prize_text, Text(outcome_text(outcome))};
        case GiftOutcome::AlreadyDrawn:
        case GiftOutcome::NotOpened:
        case GiftOutcome::QueryError:
            // No package was listed, so the verdict goes in the content cell and kNoPackage in the
            // state cell.
            return {Text(outcome_text(outcome)), Text(texts::kNoPackage)};
        case GiftOutcome::NoReply:
        case GiftOutcome::Stopped:
            // Unanswered, the shop is tried again: the query's row waits for
            // its package, the draw's row keeps the package found.
            if (package_found) return {prize_text, Text(texts::kNetworkFailed)};
            return {Text(texts::kNetworkFailed), Text(texts::kAwaitingDraw)};
        case GiftOutcome::AlreadyDone:
            // The shop is already in the account's records, so no request was made and
            // kStoreHasShop fills the content cell.
            return {Text(texts::kStoreHasShop), Text(texts::kSkippedRepeat)};
    }
    return {};
}

Text end_message(const app::RunEnd& end) {
    switch (end.kind) {
        // A stop or a reached limit shows the same closing text as a finished run.
        case app::EndKind::Finished:
        case app::EndKind::Stopped:
        case app::EndKind::LimitReached:
            return Text(texts::kRunFinished);
        case app::EndKind::NoReply:
            // The number is end.counts.no_reply, placed between the prefix and suffix texts.
            return Text(texts::kNoReplyEndPrefix) + std::to_string(end.counts.no_reply) +
                   Text(texts::kNoReplyEndSuffix);
        case app::EndKind::NothingToDo:
            return Text(texts::kListEmpty);
        case app::EndKind::Failed:
            return Text(texts::kStoreWriteFailed);
        // The login endings give an empty text, meaning no message.
        case app::EndKind::NotLoggedIn:
        case app::EndKind::SessionExpired:
            return {};
    }
    return {};
}

}  // namespace beanpod::gifts
