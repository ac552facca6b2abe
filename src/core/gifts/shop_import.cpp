/*
 * Fills the shop gift and sign-in lists, either from text holding shop page links or, for the gift
 * list, from a packaged JSON list. For links, the text before any NUL must first contain the
 * pattern's pre-check text; the whole text is then searched with a regex whose group 1 is the shop
 * number, and each number becomes a row numbered after the table's current row count. A gift list
 * is emptied, and its resume row reset, before it is filled, while the sign-in list only grows.
 * Any import that adds at least one link row is announced through the notifier.
 */
#include "gifts/shop_import.h"

#include <vector>

#include "app/list_table.h"
#include "app/notifier.h"
#include "gifts/gift_list.h"
#include "gifts/gift_run.h"
#include "gifts/gift_texts.h"
#include "script/json_doc.h"
#include "script/regex_obj.h"
#include "script/time_text.h"

namespace beanpod::gifts {
namespace {

// Rows of the sign-in list that fit without a scroll bar.
constexpr int kSignInVisibleRows = 25;
// Index of the third column, "签到结果", of the sign-in list.
constexpr int kSignInResultColumn = 2;

// The host as a pattern that matches only itself: "." (and any other
// character with a meaning of its own) escaped.
Text escape_host(std::string_view host) {
    Text out;
    for (char c : host) {
        // Each listed character gets a backslash before it, so a host such as "a.b" becomes
        // "a\.b".
        if (std::string_view(".\\^$|?*+()[]{}/").find(c) != std::string_view::npos)
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

LinkPattern link_pattern(std::string_view mall_host, std::string_view page) {
    return {
        "[^>]http[s]?:\\/\\/" + escape_host(mall_host) + "\\/" + Text(page) + "-([0-9]+)\\.html",
        Text(mall_host) + "/" + Text(page) + "-"};
}

// Shop numbers of every link, in order; none when the search failed.
std::vector<Text> find_shop_numbers(const LinkPattern& links, std::string_view text) {
    std::vector<Text> numbers;
    script::RegexObj regex;
    // A failed regex yields an empty list, which callers treat as zero links.
    if (!regex.create(links.pattern, text)) return numbers;
    const int n = regex.match_count();
    numbers.reserve(static_cast<std::size_t>(n));
    // Matches are counted from 1, and group 1 of each is the shop number.
    for (int i = 1; i <= n; ++i) numbers.push_back(regex.submatch_text(i, 1));
    return numbers;
}

void report_inserted(app::Notifier& notifier, int n) {
    // Nothing is shown when no rows were added.
    if (n <= 0) return;
    notifier.message(
        Text(texts::kInsertedPrefix) + std::to_string(n) + Text(texts::kInsertedSuffix), Text());
}

std::string_view missing_links_message(ImportSource source) {
    return source == ImportSource::Clipboard ? texts::kClipboardWithoutLinks
                                             : texts::kFileWithoutLinks;
}

}  // namespace

LinkPattern shop_index_link_pattern(std::string_view mall_host) {
    return link_pattern(mall_host, "index");
}
LinkPattern shop_signin_link_pattern(std::string_view mall_host) {
    return link_pattern(mall_host, "shopSign");
}

namespace {

int fill_gift_list(GiftList& list, GiftRunState& state, const std::vector<Text>& numbers,
                   app::Notifier& notifier) {
    // Clearing first makes the import replace the list, and sets the next list run back to row 1.
    clear_gift_list(list, state);
    app::ListTable& table = list.table();
    const int base = table.row_count();
    std::vector<std::vector<Text>> rows;
    rows.reserve(numbers.size());
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        // Each row holds the running number, the shop number, an empty prize, the awaiting-query
        // status and an empty last column.
        rows.push_back({std::to_string(base + static_cast<int>(i) + 1), numbers[i], Text(),
                        Text(texts::kAwaitingQuery), Text()});
    }
    table.append_rows(std::move(rows));
    list.narrow_if_long();
    const int n = static_cast<int>(numbers.size());
    report_inserted(notifier, n);
    return n;
}

}  // namespace

int import_gift_links(GiftList& list, GiftRunState& state, const LinkPattern& links,
                      std::string_view text, app::Notifier& notifier) {
    return fill_gift_list(list, state, find_shop_numbers(links, text), notifier);
}

FoundLinks find_gift_links(std::string_view mall_host, std::string_view text) {
    FoundLinks found;
    const LinkPattern links = shop_index_link_pattern(mall_host);
    // The pre-check sees only the text before the first NUL, while the search below runs over the
    // whole text.
    found.precheck_passed = text::gbk_contains(text::until_nul(text), links.precheck);
    if (found.precheck_passed) found.numbers = find_shop_numbers(links, text);
    return found;
}

int apply_gift_links(GiftList& list, GiftRunState& state, ImportSource source,
                     const FoundLinks& found, app::Notifier& notifier) {
    // A failed pre-check leaves the list and its resume row as they were.
    if (!found.precheck_passed) {
        notifier.message(Text(missing_links_message(source)), Text(texts::kNoticeTitle));
        return 0;
    }
    return fill_gift_list(list, state, found.numbers, notifier);
}

int import_signin_links(app::ListTable& list, const LinkPattern& links, std::string_view text,
                        app::Notifier& notifier) {
    const std::vector<Text> numbers = find_shop_numbers(links, text);
    const int base = list.row_count();
    std::vector<std::vector<Text>> rows;
    rows.reserve(numbers.size());
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        rows.push_back({std::to_string(base + static_cast<int>(i) + 1), numbers[i], Text()});
    }
    list.append_rows(std::move(rows));
    // Only narrows, and only when the width differs; nothing here widens the column again when
    // rows go.
    if (list.row_count() > kSignInVisibleRows &&
        list.column_width(kSignInResultColumn) != kSignInNarrowResultWidth) {
        list.set_column_width(kSignInResultColumn, kSignInNarrowResultWidth);
    }
    const int n = static_cast<int>(numbers.size());
    report_inserted(notifier, n);
    return n;
}

int import_gift_text(GiftList& list, GiftRunState& state, std::string_view mall_host,
                     ImportSource source, std::string_view text, app::Notifier& notifier) {
    return apply_gift_links(list, state, source, find_gift_links(mall_host, text), notifier);
}

int import_signin_text(app::ListTable& list, std::string_view mall_host, ImportSource source,
                       std::string_view text, app::Notifier& notifier) {
    const LinkPattern links = shop_signin_link_pattern(mall_host);
    // Same pre-check as the gift list: without it the list is left untouched.
    if (!text::gbk_contains(text::until_nul(text), links.precheck)) {
        notifier.message(Text(missing_links_message(source)), Text(texts::kNoticeTitle));
        return 0;
    }
    return import_signin_links(list, links, text, notifier);
}

int import_packaged_list(GiftList& list, std::string_view list_json, app::Notifier& notifier) {
    script::JsonDoc doc;
    doc.parse(list_json);
    // A list that does not parse counts 0 records (and says so below).
    const int n = doc.type_of("") == script::JsonDoc::kArray ? doc.count("") : 0;
    app::ListTable& table = list.table();
    const int base = table.row_count();
    std::vector<std::vector<Text>> rows;
    rows.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        // Paths into the array, such as "[2].shopid" for the third record.
        const Text k = "[" + std::to_string(i) + "].";
        rows.push_back({std::to_string(base + i + 1), doc.get_text(k + "shopid"),
                        doc.get_text(k + "prize"), Text(texts::kAwaitingDraw),
                        script::unix_time_text(doc.get_text(k + "dateline"))});
    }
    // The rows built above are dropped, since there are none to add.
    if (n == 0) {
        // An empty list (or one that does not parse) imported nothing: no success to report.
        notifier.message(Text(texts::kPackagedEmpty), Text(texts::kNoticeTitle));
        return 0;
    }
    // Unlike the link imports, the list is not emptied first and the resume row stays.
    table.append_rows(std::move(rows));
    notifier.message(Text(texts::kPackagedImported), Text(texts::kNoticeTitle));
    return n;
}

void clear_gift_list(GiftList& list, GiftRunState& state) {
    list.clear();
    // The next list run starts at the first row.
    state.resume_row = 1;
}

}  // namespace beanpod::gifts
