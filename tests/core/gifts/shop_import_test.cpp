// Imports into the shop lists: link patterns, clipboard and file sources with
// their messages, the packaged list and clearing.

#include "gifts/shop_import.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "app/list_table.h"
#include "gift_test_env.h"
#include "gifts/gift_list.h"
#include "gifts/gift_run.h"
#include "gifts/packaged_shop_list.h"
#include "gifts/read_text_file.h"
#include "packaged_list_fixture.h"

namespace beanpod::gifts {
namespace {

using testing::gbk;
using testing::RecordingNotifier;
using testing::ScratchDir;

// The host that the link pattern and the pre-check are built from; links on any other host do not
// count.
constexpr std::string_view kHost = "mall.jd.test";

// table is declared before list because list is built around it, and members are initialised in
// declaration order.
class ShopImportTest : public ::testing::Test {
protected:
    // import_gift_text takes GBK text, so the UTF-8 literals used in tests are converted first;
    // the default source is the clipboard.
    int import(std::string_view text_utf8, ImportSource source = ImportSource::Clipboard) {
        return import_gift_text(list, state, kHost, source, gbk(text_utf8), notifier);
    }
    // Reads column c from every row, top to bottom, so a whole column can be compared in one
    // expectation.
    std::vector<Text> column(int c) const {
        std::vector<Text> out;
        for (int r = 0; r < list.table().row_count(); ++r) out.push_back(list.table().cell(r, c));
        return out;
    }
    // Each link is preceded by a space, since a link at the very start of the text is not
    // accepted; links(3, 100) gives index-100, index-101 and index-102.
    static std::string links(int n, int first = 1) {
        std::string text;
        for (int i = 0; i < n; ++i)
            text += " http://mall.jd.test/index-" + std::to_string(first + i) + ".html";
        return text;
    }
    // Written in binary mode, so the bytes reach the file unchanged, with no line-ending
    // translation.
    void write_file(const std::string& name, const std::string& bytes) {
        std::ofstream(scratch.path() / name, std::ios::binary) << bytes;
    }
    std::string file(const std::string& name) const { return (scratch.path() / name).string(); }

    ScratchDir scratch;
    app::ListTable table{GiftList::columns()};
    GiftList list{table};
    GiftRunState state;
    RecordingNotifier notifier;
};

TEST_F(ShopImportTest, LinkCountsOnlyAfterACharacterOtherThanAnAngleBracket) {
    struct Case {
        const char* text;
        std::vector<Text> shops;
    };
    // Each expectation covers only that case's shops, so every import_gift_links call replaces the
    // list, emptying it when nothing matches.
    const std::vector<Case> cases = {
        {"http://mall.jd.test/index-1.html", {}},                          // at the very start
        {"<a>http://mall.jd.test/index-2.html</a>", {}},                   // an anchor's text
        {"<a href=\"http://mall.jd.test/index-3.html\">店铺</a>", {"3"}},  // in an attribute
        {"看这里 https://mall.jd.test/index-4.html", {"4"}},               // after a space
        {"店铺https://mall.jd.test/index-44.html", {"44"}},  // right after a Chinese character
        {"x HTTPS://MALL.JD.TEST/INDEX-5.HTML", {"5"}},      // letter case ignored
        {"x\nhttp://mall.jd.test/index-10.html\r\nhttp://mall.jd.test/index-11.html",
         {"10", "11"}},                                 // one a line
        {"x http://mallxjd.test/index-6.html", {}},     // the dots are dots
        {"x http://mall.jd.test/shopSign-7.html", {}},  // another kind of page
        {"x http://mall.jd.test/index-.html x http://mall.jd.test/index-8x.html", {}},
        {"<a href='http://mall.jd.test/index-9.html'></a><a "
         "href=\"http://mall.jd.test/index-9.html\">",
         {"9", "9"}},  // no de-duplication
    };
    for (const Case& c : cases) {
        import_gift_links(list, state, shop_index_link_pattern(kHost), gbk(c.text), notifier);
        EXPECT_EQ(column(GiftList::ShopColumn), c.shops) << c.text;
    }
}

// Imports into a list that already has a row and a resume point, to show the import discards both.
TEST_F(ShopImportTest, ImportReplacesTheListAndSaysHowManyRows) {
    list.table().append_row({"1", "999", "", "", ""});
    state.resume_row = 7;

    EXPECT_EQ(import("<p>列表</p>" + links(3, 100)), 3);

    EXPECT_EQ(column(GiftList::IdColumn), (std::vector<Text>{"1", "2", "3"}));
    EXPECT_EQ(column(GiftList::ShopColumn), (std::vector<Text>{"100", "101", "102"}));
    EXPECT_EQ(column(GiftList::PrizeColumn), std::vector<Text>(3, ""));
    EXPECT_EQ(column(GiftList::StateColumn), std::vector<Text>(3, gbk("等待获取")));
    EXPECT_EQ(column(GiftList::TimeColumn), std::vector<Text>(3, ""));
    // Resume starts again from the first row after a fresh import.
    EXPECT_EQ(state.resume_row, 1);
    ASSERT_EQ(notifier.messages().size(), 1u);
    EXPECT_EQ(notifier.messages()[0].text, gbk("数据处理完毕，共插入3条有效数据"));
    // An empty title means the notifier's default title is used.
    EXPECT_EQ(notifier.messages()[0].title, "");  // the default title
}

// The pre-check is a case-sensitive substring search, so an upper-case link fails it: the list is
// kept and the message names the source, clipboard or file.
TEST_F(ShopImportTest, TextWithoutThePrecheckLeavesTheListAndSaysWhereNothingWasFound) {
    list.table().append_row({"1", "999", "", "", ""});
    struct Case {
        ImportSource source;
        const char* message;
    };
    for (const Case& c : {Case{ImportSource::Clipboard, "剪辑板内未发现有效京东店铺地址"},
                          Case{ImportSource::File, "文件内未发现有效京东店铺地址"}}) {
        notifier.clear();
        // The pre-check is case-sensitive even though the pattern is not.
        EXPECT_EQ(import("x HTTP://MALL.JD.TEST/INDEX-5.HTML", c.source), 0);
        ASSERT_EQ(notifier.messages().size(), 1u);
        EXPECT_EQ(notifier.messages()[0].text, gbk(c.message));
        EXPECT_EQ(notifier.messages()[0].title, gbk("提示信息"));
        EXPECT_EQ(column(GiftList::ShopColumn), (std::vector<Text>{"999"}));
    }
    notifier.clear();
    // The lower-case host fragment passes the pre-check even without a scheme; the
    // case-insensitive pattern then accepts the upper-case link, and the bare fragment is not a
    // link.
    EXPECT_EQ(import("x HTTP://MALL.JD.TEST/INDEX-5.HTML mall.jd.test/index-"), 1);
    EXPECT_EQ(column(GiftList::ShopColumn), (std::vector<Text>{"5"}));
}

// Here the pre-check passes but the only link sits at the very start, so none is accepted: the
// list is emptied and no message is shown.
TEST_F(ShopImportTest, PrecheckPassedButNoLinkAcceptedEmptiesTheListSilently) {
    list.table().append_row({"1", "999", "", "", ""});
    EXPECT_EQ(import("http://mall.jd.test/index-1.html"), 0);
    EXPECT_EQ(list.table().row_count(), 0);
    EXPECT_TRUE(notifier.messages().empty());
}

// 23 rows keep the time column at 158 and 24 narrow it to 138; a later import of 2 rows brings it
// back to 158, so every import first restores the width.
TEST_F(ShopImportTest, TimeColumnNarrowsPastTwentyThreeRowsAndTheNextImportWidensItFirst) {
    import(links(23));
    EXPECT_EQ(list.time_column_width(), 158);
    import(links(24));
    EXPECT_EQ(list.time_column_width(), 138);
    import(links(2));
    EXPECT_EQ(list.time_column_width(), 158);
}

// The listener records the row count when column 2 is resized, which shows the narrowing happens
// only after all 30 rows are in.
TEST_F(ShopImportTest, SignInImportAppendsAndNarrowsItsResultColumn) {
    app::ListTable signin(
        {{"ID", 40}, {gbk("店铺ID"), 100}, {gbk("签到结果"), kSignInResultWidth}});
    int narrowed_at_rows = -1;
    signin.set_listener([&](app::ListTable::Change change, int, int, int column) {
        if (change == app::ListTable::Change::ColumnResized && column == 2)
            narrowed_at_rows = signin.row_count();
    });
    std::string text = "x";
    for (int i = 1; i <= 30; ++i)
        text += " https://mall.jd.test/shopSign-" + std::to_string(i) + ".html";
    EXPECT_EQ(import_signin_text(signin, kHost, ImportSource::Clipboard, gbk(text), notifier), 30);
    EXPECT_EQ(signin.cell(0, 0), "1");
    EXPECT_EQ(signin.cell(29, 0), "30");
    EXPECT_EQ(signin.cell(29, 1), "30");
    EXPECT_EQ(signin.column_width(2), kSignInNarrowResultWidth);
    EXPECT_EQ(narrowed_at_rows, 30);

    // Sign-in imports append: the new row is numbered 31 and the earlier 30 stay.
    EXPECT_EQ(import_signin_text(signin, kHost, ImportSource::Clipboard,
                                 gbk("x https://mall.jd.test/shopSign-77.html"), notifier),
              1);
    EXPECT_EQ(signin.row_count(), 31);
    EXPECT_EQ(signin.cell(30, 0), "31");
    EXPECT_EQ(signin.cell(30, 1), "77");
    EXPECT_EQ(notifier.messages().back().text, gbk("数据处理完毕，共插入1条有效数据"));

    // Index links are no sign-in links.
    EXPECT_EQ(import_signin_text(signin, kHost, ImportSource::File, gbk(links(3)), notifier), 0);
    EXPECT_EQ(notifier.messages().back().text, gbk("文件内未发现有效京东店铺地址"));
    EXPECT_EQ(signin.row_count(), 31);
}

// UTF-8, GBK and UTF-8 with a byte-order mark must all read as the same GBK text; a missing file
// reads as empty.
TEST_F(ShopImportTest, FilesAreReadAsUtf8OrGbkWhicheverTheyAre) {
    const std::string page =
        "店铺列表：<a href=\"https://mall.jd.test/index-321.html\">京东店铺</a>";
    write_file("utf8.txt", page);
    write_file("gbk.txt", gbk(page));
    write_file("bom.txt", "\xEF\xBB\xBF" + page);
    for (const char* name : {"utf8.txt", "gbk.txt", "bom.txt"}) {
        const Text text = read_text_file(file(name));
        EXPECT_EQ(text, gbk(page)) << name;
        EXPECT_EQ(import_gift_text(list, state, kHost, ImportSource::File, text, notifier), 1)
            << name;
        EXPECT_EQ(list.table().cell(0, GiftList::ShopColumn), "321");
    }
    EXPECT_EQ(read_text_file(file("missing.txt")), "");
}

// A fixed seed makes the random bytes the same on every run; the NUL at offset 10 ends the text
// before the appended link.
TEST_F(ShopImportTest, BinaryFileEndsInTheFileMessage) {
    std::mt19937 random(7);
    std::string bytes(64 * 1024, '\0');
    for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
    bytes[10] = '\0';
    bytes += " https://mall.jd.test/index-5.html";  // after the NUL: not part of the text
    write_file("picture.png", bytes);
    list.table().append_row({"1", "999", "", "", ""});

    EXPECT_EQ(import_gift_text(list, state, kHost, ImportSource::File,
                               read_text_file(file("picture.png")), notifier),
              0);
    EXPECT_EQ(notifier.messages().back().text, gbk("文件内未发现有效京东店铺地址"));
    EXPECT_EQ(list.table().row_count(), 1);
}

// Each chunk is padded to about 1000 bytes and carries one link, so n counts the links in the
// file; every one must become a row, with none lost at a size limit.
TEST_F(ShopImportTest, FiftyMegabyteFileIsImportedWhole) {
    std::string chunk = "<p>好店推荐，关注有礼 ";
    while (chunk.size() < 1000) chunk += "京东";
    std::string bytes;
    // Reserving room first means the 50 MB buffer is not reallocated as it grows.
    bytes.reserve(51 * 1024 * 1024);
    int n = 0;
    while (bytes.size() < 50u * 1024 * 1024) {
        bytes += chunk + "<a href=\"https://mall.jd.test/index-" + std::to_string(1000 + n) +
                 ".html\">x</a></p>\n";
        ++n;
    }
    write_file("big.txt", bytes);

    const int inserted = import_gift_text(list, state, kHost, ImportSource::File,
                                          read_text_file(file("big.txt")), notifier);
    EXPECT_EQ(inserted, n);
    ASSERT_EQ(list.table().row_count(), n);
    EXPECT_EQ(list.table().cell(n - 1, GiftList::ShopColumn), std::to_string(1000 + n - 1));
    EXPECT_EQ(notifier.messages().back().text,
              gbk("数据处理完毕，共插入" + std::to_string(n) + "条有效数据"));
    // Records both counts as properties in the test report.
    RecordProperty("links", n);
    RecordProperty("inserted", inserted);
}

// Packaged records are appended after the 10 existing rows and keep their IDs in sequence;
// resume_row and the time column width stay as they were.
TEST_F(ShopImportTest, PackagedListIsNumberedAfterExistingRowsAndKeepsEverythingElse) {
    import(links(10));
    notifier.clear();
    state.resume_row = 4;
    const std::string json = testing::packaged_list_json(1842);

    EXPECT_EQ(import_packaged_list(list, json, notifier), 1842);

    ASSERT_EQ(list.table().row_count(), 1852);
    EXPECT_EQ(list.table().cell(10, GiftList::IdColumn), "11");
    EXPECT_EQ(list.table().cell(1851, GiftList::IdColumn), "1852");
    EXPECT_EQ(list.table().cell(10, GiftList::ShopColumn), testing::fixture_shop_id(0));
    EXPECT_EQ(list.table().cell(11, GiftList::PrizeColumn), gbk(testing::fixture_prize(1)));
    EXPECT_EQ(list.table().cell(1851, GiftList::ShopColumn), testing::fixture_shop_id(1841));
    EXPECT_EQ(list.table().cell(10, GiftList::StateColumn), gbk("等待领取"));
    // Dateline 1526285832 is 08:17:12 UTC; the expected text is that instant eight hours later,
    // with no leading zeros on month or day.
    EXPECT_EQ(list.table().cell(10, GiftList::TimeColumn), "2018-5-14 16:17:12");
    EXPECT_EQ(state.resume_row, 4);
    EXPECT_EQ(list.time_column_width(),
              158);  // 10 rows before: the packaged import leaves the width alone
    ASSERT_EQ(notifier.messages().size(), 1u);
    EXPECT_EQ(notifier.messages()[0].text, gbk("本地数据导入成功"));
    EXPECT_EQ(notifier.messages()[0].title, gbk("提示信息"));

    // A second import of the same list appends all 1842 records again, with no de-duplication.
    import_packaged_list(list, json, notifier);
    EXPECT_EQ(list.table().row_count(), 1852 + 1842);
}

// Empty text, an empty array, non-JSON, an object instead of an array, a cut-off array and null
// all insert nothing and show the same single message.
TEST_F(ShopImportTest, EmptyOrUnreadablePackagedListSaysThereIsNothingToImport) {
    for (std::string_view broken :
         {"", "[]", "not json", "{\"0\":{\"shopid\":\"1\"}}", "[{\"shopid\":\"1\"", "null"}) {
        notifier.clear();
        EXPECT_EQ(import_packaged_list(list, broken, notifier), 0) << broken;
        EXPECT_EQ(list.table().row_count(), 0);
        ASSERT_EQ(notifier.messages().size(), 1u);
        EXPECT_EQ(notifier.messages().back().text, gbk("软件封装数据为空，没有可导入的店铺"));
    }
}

// The built-in list is empty; a shop_list.json in the settings file's folder takes its place, and
// the caption reports the record count.
TEST_F(ShopImportTest, ShippedListIsEmptyAndAListBesideTheSettingsTakesItsPlace) {
    const std::string settings_path = file("config.ini");
    EXPECT_EQ(packaged_record_count(built_in_shop_list()), 0);
    EXPECT_EQ(packaged_record_count(packaged_shop_list(settings_path)), 0);
    EXPECT_EQ(packaged_count_caption(0), gbk("本版共封装0条京豆店铺"));

    write_file("shop_list.json", testing::packaged_list_json(1842));
    EXPECT_EQ(shop_list_override_path(settings_path), file("shop_list.json"));
    EXPECT_EQ(packaged_record_count(packaged_shop_list(settings_path)), 1842);
    EXPECT_EQ(packaged_count_caption(1842), gbk("本版共封装1842条京豆店铺"));
}

// Clearing removes every row, restores the time column width that 30 rows had narrowed, and moves
// resume back to the first row.
TEST_F(ShopImportTest, ClearEmptiesTheListWidensTheTimeColumnAndRestartsFromTheTop) {
    import(links(30));
    state.resume_row = 9;
    clear_gift_list(list, state);
    EXPECT_EQ(list.table().row_count(), 0);
    EXPECT_EQ(list.time_column_width(), 158);
    EXPECT_EQ(state.resume_row, 1);
}

}  // namespace
}  // namespace beanpod::gifts
