// The shop gift query and draw over real sockets against jdsim.

#include "gifts/shop_gift.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "gift_test_env.h"
#include "web/cookies.h"

namespace beanpod::gifts {
namespace {

using testing::gbk;
using testing::GiftFixture;

// Holds query_shop_gift's return value together with the three strings it writes through its
// reference arguments, so one test can check all four at once.
struct QueryOutcome {
    GiftQueryResult result;
    Text activity_id;
    Text shop_token;
    Text prize;
};

class ShopGiftTest : public GiftFixture {
protected:
    // Starts activity_id and shop_token as "unset" so a test can tell a value the call wrote from
    // one it left alone; prize starts as the caller's text, which query_shop_gift extends rather
    // than replaces. Endpoints are rebuilt from the fixture's current settings on each call, so an
    // endpoint changed in a test applies to the next query.
    QueryOutcome query(const std::string& shop_id, Text prize = {}) {
        QueryOutcome out{GiftQueryResult::NoList, "unset", "unset", std::move(prize)};
        out.result = query_shop_gift(GiftEndpoints::from(settings), cookies, shop_id,
                                     out.activity_id, out.shop_token, out.prize);
        return out;
    }
    // Answers the next query with this payload inside the wrapper that the
    // request asked for.
    void answer_query_with(const std::string& payload_utf8) {
        // Replaces the simulated query route: the handler reads the callback parameter of the
        // incoming request and wraps the payload in it, so the reply always carries the wrapper
        // this very request named and only the payload decides the result.
        sim.route("GET", jdsim::ShopGiftService::kQueryPath,
                  [payload_utf8](const httplib::Request& req, httplib::Response& res) {
                      res.set_content(req.get_param_value("callback") + "(" + payload_utf8 + ");",
                                      "text/javascript");
                  });
    }

    // pin=alice is the account the simulator records draws under; the query must send it as a
    // cookie, and cookies set by replies are merged into this text.
    web::SessionCookies cookies{"pin=alice; thor=T0K"};
};

// Three gifts in one package give one prize text, their forms joined in list order; each triple's
// first value picks the form and the other two fill it, as the expected text shows.
TEST_F(ShopGiftTest, ListedPackageGivesPrizeTextActivityAndTokenFromOneWellFormedRequest) {
    shops.add_shop("1000001031",
                   {{{"4", "0", "5"}, {"1", "100", "10"}, {"6", "0", "20"}}, "act-77", "tokXYZ"});
    shops.set_query_cookie("shopgift_seen=1; Path=/");

    const QueryOutcome out = query("1000001031");

    EXPECT_EQ(out.result, GiftQueryResult::Listed);
    EXPECT_EQ(out.prize, gbk("京豆【5】东券【100-10】积分【20】"));
    EXPECT_EQ(out.activity_id, "act-77");
    EXPECT_EQ(out.shop_token, "tokXYZ");

    const auto request = sim.last_request_to(jdsim::ShopGiftService::kQueryPath);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->scheme, "https");
    // The callback is jQuery plus seven digits with no leading zero, venderId carries the shop ID
    // unchanged, and _ is thirteen digits.
    EXPECT_TRUE(std::regex_match(
        request->target,
        std::regex(
            R"(/shopGift/getShopGiftInfo\?callback=jQuery[1-9][0-9]{6}&venderId=1000001031&_=[0-9]{13})")))
        << request->target;
    // The Referer is the shop's index page on the mall endpoint, not an address on the gift
    // service endpoint.
    EXPECT_EQ(request->header("Referer"),
              "https://" + settings.endpoint(settings::Role::JD_MALL) + "/index-1000001031.html");
    EXPECT_EQ(request->cookie("pin"), "alice");
    // The cookie the reply set is merged into the session's cookie text.
    EXPECT_THAT(cookies.get(), ::testing::HasSubstr("shopgift_seen=1"));
}

TEST_F(ShopGiftTest, ShopWithoutPackageAndAlreadyDrawnPackage) {
    shops.add_shop_without_package("11");
    shops.add_shop("12", {{{"4", "0", "5"}}});
    shops.mark_drawn("alice", "12");

    EXPECT_EQ(query("11").result, GiftQueryResult::NotOpened);
    const QueryOutcome drawn = query("12");
    // A package this account already drew answers in a way that maps to InfoFailed, not to Listed.
    EXPECT_EQ(drawn.result, GiftQueryResult::InfoFailed);
    // Nothing is written for a result other than Listed.
    EXPECT_EQ(drawn.activity_id, "unset");
    EXPECT_EQ(drawn.shop_token, "unset");
    EXPECT_EQ(drawn.prize, "");
}

// One reply body and what the query must make of it; the expected prize is converted to GBK before
// it is compared.
struct PayloadCase {
    const char* name;
    std::string payload;  // UTF-8, put inside this call's own wrapper
    GiftQueryResult result;
    std::string prize;  // UTF-8
};

class ShopGiftPayloadTest : public ShopGiftTest,
                            public ::testing::WithParamInterface<PayloadCase> {};

// The shop ID is arbitrary here because the replaced route ignores venderId.
TEST_P(ShopGiftPayloadTest, PayloadDecidesResult) {
    answer_query_with(GetParam().payload);
    const QueryOutcome out = query("42");
    EXPECT_EQ(out.result, GetParam().result);
    EXPECT_EQ(out.prize, gbk(GetParam().prize));
}

// On its own this list would give Listed with one bean prize, so a case that adds it shows which
// check wins over the list.
const std::string kOneBean = R"([{"activityId":"9","prizeType":4,"quota":0,"discount":5}])";

// Each case's name becomes the suffix of its test name, so a failure names the payload.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShopGiftPayloadTest,
    ::testing::Values(
        // The text searches come before any member is read.
        PayloadCase{"NotOpenedWinsOverList", R"({"msg":"未开通礼包","giftList":)" + kOneBean + "}",
                    GiftQueryResult::NotOpened, ""},
        PayloadCase{"NotOpenedWinsOverInfoFailed", R"({"msg":"未开通礼包 信息失败"})",
                    GiftQueryResult::NotOpened, ""},
        PayloadCase{"InfoFailedWinsOverList", R"({"msg":"信息失败","giftList":)" + kOneBean + "}",
                    GiftQueryResult::InfoFailed, ""},
        PayloadCase{"EmptyArray", R"({"giftList":[],"jshop_token":"t"})", GiftQueryResult::NoList,
                    ""},
        PayloadCase{"MissingList", R"({"jshop_token":"t"})", GiftQueryResult::NoList, ""},
        PayloadCase{"NullList", R"({"giftList":null})", GiftQueryResult::NoList, ""},
        PayloadCase{"StringList", R"({"giftList":"京豆"})", GiftQueryResult::NoList, ""},
        PayloadCase{"NumberList", R"({"giftList":4})", GiftQueryResult::NoList, ""},
        PayloadCase{"BooleanList", R"({"giftList":true})", GiftQueryResult::NoList, ""},
        PayloadCase{"ObjectList", R"({"giftList":{"0":{"prizeType":4,"discount":5}}})",
                    GiftQueryResult::NoList, ""},
        PayloadCase{"NotJson", "<html>服务繁忙</html>", GiftQueryResult::NoList, ""},
        PayloadCase{"EmptyPayload", "", GiftQueryResult::NoList, ""},
        PayloadCase{
            "JingCouponWithZeroQuota",
            R"({"giftList":[{"activityId":"1","prizeType":"0","quota":"0","discount":"1"}]})",
            GiftQueryResult::Listed, "京券【0-1】"},
        PayloadCase{
            "BeansAndCoupon",
            R"({"giftList":[{"prizeType":4,"discount":2},{"prizeType":0,"quota":0,"discount":1}]})",
            GiftQueryResult::Listed, "京豆【2】京券【0-1】"},
        PayloadCase{"UnknownTypesOnly",
                    R"({"giftList":[{"prizeType":9,"discount":5},{"prizeType":"x"}]})",
                    GiftQueryResult::Listed, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Even a well-formed list is ignored unless the reply is wrapped in the callback this request
// sent; each scripted body is cleared before the next one so it cannot answer later queries.
TEST_F(ShopGiftTest, RepliesOutsideThisCallsWrapperGiveNoList) {
    const std::string payload = R"({"giftList":)" + kOneBean + "}";
    for (const std::string& body : {payload,                            // no wrapper at all
                                    "jQuery1000000(" + payload + ");",  // another call's number
                                    "jsonp(" + payload + ");"}) {
        sim.script("GET", jdsim::ShopGiftService::kQueryPath, testing::reply_with(body));
        EXPECT_EQ(query("42").result, GiftQueryResult::NoList) << body;
        sim.clear_scripts();
    }
}

// Loopback port 1 is used as an endpoint with no server, and a failed connection must come back as
// NoReply, kept apart from NoList, which means the server answered without a list.
TEST_F(ShopGiftTest, DeadServerIsNoReplyNotAnAnswer) {
    settings.set_endpoint(settings::Role::JD_SHOP_GIFT, "127.0.0.1:1");
    EXPECT_EQ(query("42").result, GiftQueryResult::NoReply);
}

TEST_F(ShopGiftTest, PrizeTextPassedInIsExtended) {
    shops.add_shop("7", {{{"4", "0", "3"}}});
    EXPECT_EQ(query("7", gbk("前缀")).prize, gbk("前缀京豆【3】"));
}

// Ten thousand identical gifts must yield ten thousand copies of one element: the total size and
// the final element together show that no gift is dropped or cut short.
TEST_F(ShopGiftTest, TenThousandGiftsAreAllRead) {
    jdsim::ShopPackage package;
    package.gifts.assign(10000, {"1", "100", "5"});
    shops.add_shop("8", package);
    const QueryOutcome out = query("8");
    ASSERT_EQ(out.result, GiftQueryResult::Listed);
    const Text element = gbk("东券【100-5】");
    EXPECT_EQ(out.prize.size(), element.size() * 10000);
    EXPECT_EQ(out.prize.substr(out.prize.size() - element.size()), element);
}

// The draw must reuse exactly the activity ID and token the query returned, and the service then
// counts the package as drawn.
TEST_F(ShopGiftTest, DrawClaimsWithTheQueriedValuesInOrder) {
    shops.add_shop("1000001031", {{{"4", "0", "5"}}, "act-77", "tokXYZ"});
    const QueryOutcome out = query("1000001031");
    ASSERT_EQ(out.result, GiftQueryResult::Listed);

    EXPECT_TRUE(draw_shop_gift(GiftEndpoints::from(settings), cookies, "1000001031",
                               out.activity_id, out.shop_token));

    const auto request = sim.last_request_to(jdsim::ShopGiftService::kDrawPath);
    ASSERT_TRUE(request);
    // The draw address takes its parameters in this order: vId, jshop_token, aId, then _.
    EXPECT_TRUE(std::regex_match(
        request->target,
        std::regex(
            R"(/shopGift/drawShopGiftInfo\?callback=jQuery[0-9]{7}&vId=1000001031&jshop_token=tokXYZ&aId=act-77&_=[0-9]{13})")))
        << request->target;
    EXPECT_EQ(request->header("Referer"),
              "https://" + settings.endpoint(settings::Role::JD_MALL) + "/index-1000001031.html");
    ASSERT_EQ(shops.draws().size(), 1u);
    EXPECT_EQ(shops.draws()[0].account, "alice");
    // Drawn once, the package now answers as already drawn for this account.
    EXPECT_EQ(query("1000001031").result, GiftQueryResult::InfoFailed);
}

// Values taken from replies may contain &, =, space, /, ?, # and %, and each must be
// percent-encoded so the draw address stays one query with the same parameters.
TEST_F(ShopGiftTest, ValuesFromRepliesAreEncodedIntoTheDrawAddress) {
    shops.add_shop("5", {{{"4", "0", "5"}}, "a&b=1 c", "t/k?#%"});
    const QueryOutcome out = query("5");
    ASSERT_EQ(out.result, GiftQueryResult::Listed);
    ASSERT_EQ(out.activity_id, "a&b=1 c");

    EXPECT_TRUE(draw_shop_gift(GiftEndpoints::from(settings), cookies, "5", out.activity_id,
                               out.shop_token));
    const auto request = sim.last_request_to(jdsim::ShopGiftService::kDrawPath);
    ASSERT_TRUE(request);
    // A space becomes %20, not a plus sign.
    EXPECT_THAT(request->target,
                ::testing::HasSubstr("&jshop_token=t%2Fk%3F%23%25&aId=a%26b%3D1%20c&_="));
    // The service reads back exactly the values it gave.
    EXPECT_EQ(request->query("aId"), "a&b=1 c");
    EXPECT_EQ(request->query("jshop_token"), "t/k?#%");
}

// Success is a plain search for the success text anywhere in the body: the wrapper is not checked,
// and an empty body counts as failure.
TEST_F(ShopGiftTest, DrawSucceedsExactlyWhenTheReplyHoldsTheSuccessText) {
    struct Case {
        std::string body;  // UTF-8
        bool drawn;
    };
    for (const Case& c : std::vector<Case>{{"jQuery1({\"msg\":\"领取成功\"});", true},
                                           {"no wrapper, yet 领取成功 somewhere", true},
                                           {"jQuery1({\"msg\":\"领取失败\"});", false},
                                           {"", false}}) {
        sim.script("GET", jdsim::ShopGiftService::kDrawPath, testing::reply_with(c.body));
        EXPECT_EQ(draw_shop_gift(GiftEndpoints::from(settings), cookies, "5", "a", "t"), c.drawn)
            << c.body;
        sim.clear_scripts();
    }
}

// Unreserved characters pass unchanged; every other byte, including bytes at or above 0x80,
// becomes % and two uppercase hex digits.
TEST(EncodeQueryValue, PlainValuesUnchangedOthersPercentEncoded) {
    EXPECT_EQ(encode_query_value("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(encode_query_value("a b&c=\r\n"), "a%20b%26c%3D%0D%0A");
    EXPECT_EQ(encode_query_value("\xBE\xA9"), "%BE%A9");
}

}  // namespace
}  // namespace beanpod::gifts
