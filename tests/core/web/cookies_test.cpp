/*
 * Tests merge_cookies, which folds fresh cookie text into an old text held by reference, and
 * SessionCookies, a jar that wraps such a text behind get, set and merge. The case table fixes the
 * merge rules, and the later tests check that fresh text passed by the caller is rewritten, that
 * merging again is a fixed point, and that concurrent merges and reads lose no item. Fresh items
 * always come first, then the surviving old ones, joined by "; ".
 */
#include "web/cookies.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace beanpod;
using namespace beanpod::web;

namespace {

TEST(MergeCookies, Rule) {
    struct Case {
        const char* name;
        Text old_text;
        Text fresh;
        Text expected;
    };
    // Per the cases, a value of lower-case "deleted" removes that name everywhere. Spaces and
    // full-width spaces are stripped but tabs stay. Names compare case-sensitively and split at
    // the first '='. Old duplicates keep the first, fresh duplicates keep distinct values, and an
    // item without '=' counts as a name.
    const std::vector<Case> cases = {
        {"fresh value wins and comes first", "a=1; b=2", "b=3", "b=3; a=1"},
        {"cleared cookie removes the old one", "a=1; b=2", "a=deleted", "b=2"},
        {"nothing fresh", "a=1", "", "a=1"},
        {"both empty", "", "", ""},
        {"nothing old", "", "a=1; b=2", "a=1; b=2"},
        {"spaces inside items go", "x = 1 ;y=2", "", "x=1; y=2"},
        {"full-width spaces go",
         "x=\xA1\xA1"
         "1",
         "", "x=1"},
        {"tabs stay", "x=\t1", "", "x=\t1"},
        {"two fresh values of one name stay", "c=0", "c=1; c=2", "c=1; c=2"},
        {"second old value of one name goes", "c=1; c=2", "", "c=1"},
        {"exact fresh duplicate goes", "", "d=5; d=5", "d=5"},
        {"item without equals stays", "token; a=1", "b=2", "b=2; token; a=1"},
        {"item without equals replaced by a value", "token; a=1", "token=9", "token=9; a=1"},
        {"item without equals replaced by a bare name", "token=1; a=1", "token", "token; a=1"},
        {"upper-case DELETED stays", "", "n=DELETED", "n=DELETED"},
        {"old cleared item also dropped", "n=deleted; a=1", "", "a=1"},
        {"cleared without a previous value", "a=1", "z=deleted", "a=1"},
        {"empty item kept once", "a=1;;b=2", "", "a=1; ; b=2"},
        {"leading separator gives an empty item", ";a=1", "", "; a=1"},
        {"trailing separator adds nothing", "a=1;", "b=2;", "b=2; a=1"},
        {"names compare with case", "A=1", "a=2", "a=2; A=1"},
        {"value may hold an equals sign", "k=a=b", "k=c", "k=c"},
        {"gbk value", "n=\xBE\xA9", "m=\xB6\xAB", "m=\xB6\xAB; n=\xBE\xA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Text old_text = c.old_text;
        // The merged text is both returned and written back into the first argument, so both
        // checks compare against the same expected text.
        EXPECT_EQ(merge_cookies(old_text, c.fresh), c.expected);
        EXPECT_EQ(old_text, c.expected);
    }
}

// When the fresh text is a modifiable variable, it is normalised in place too: spaces go, and its
// items are joined by ";" without a space.
TEST(MergeCookies, CallersNewTextIsWrittenBackWithoutSpaces) {
    Text jar = "a = 1";
    Text fresh =
        " b = 2 ;\xA1\xA1"
        "c=\t3";
    EXPECT_EQ(merge_cookies(jar, fresh), "b=2; c=\t3; a=1");
    EXPECT_EQ(fresh, "b=2;c=\t3");
    EXPECT_EQ(jar, "b=2; c=\t3; a=1");
}

// The first merge moves pt_key to the front. Each later merge with nothing fresh returns the same
// text unchanged.
TEST(MergeCookies, MergingAgainChangesNothing) {
    Text jar = "pt_key=AAA; pt_pin=u1; __jda=1.2.3";
    merge_cookies(jar, "pt_key=BBB; thor=x");
    const Text once = jar;
    EXPECT_EQ(once, "pt_key=BBB; thor=x; pt_pin=u1; __jda=1.2.3");
    EXPECT_EQ(merge_cookies(jar, ""), once);
    EXPECT_EQ(merge_cookies(jar, ""), once);
}

TEST(SessionCookies, GetSetMerge) {
    SessionCookies jar("a=1");
    EXPECT_EQ(jar.get(), "a=1");
    EXPECT_EQ(jar.merge("b=2"), "b=2; a=1");
    EXPECT_EQ(jar.get(), "b=2; a=1");
    jar.set("");
    EXPECT_EQ(jar.get(), "");
}

TEST(SessionCookies, ConcurrentMergesLoseNothing) {
    SessionCookies jar("base=0");
    constexpr int kThreads = 8;
    constexpr int kPerThread = 60;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&jar, t] {
            for (int i = 0; i < kPerThread; ++i) {
                jar.merge("t" + std::to_string(t) + "_" + std::to_string(i) + "=v");
                // Readers run alongside the writers.
                (void)jar.get();
            }
        });
    }
    for (auto& th : threads) th.join();
    const Text final_text = jar.get();
    const auto items = text::split(final_text, "; ");
    // 8 threads × 60 distinct names give 480 items, plus base=0, so 481 in all.
    EXPECT_EQ(items.size(), static_cast<std::size_t>(kThreads * kPerThread + 1));
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kPerThread; ++i) {
            const Text item = "t" + std::to_string(t) + "_" + std::to_string(i) + "=v";
            // Adding ';' makes the match end exactly at the item. This works because base=0 is
            // always last, so every thread item is followed by a separator.
            EXPECT_NE(final_text.find(item + ";"), Text::npos) << item;
        }
    }
    // Since fresh items go in front, the original base=0 stays at the end; its six characters are
    // the text's tail.
    EXPECT_EQ(final_text.substr(final_text.size() - 6), "base=0");
}

}  // namespace
