#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "base/Dates.h"
#include "base/Json.h"

namespace murmurly {
namespace {

TEST(Dates, ReferenceDateIs2001UtcWithFraction) {
    using namespace std::chrono;
    auto epoch2001 = system_clock::time_point(seconds(978307200));
    EXPECT_DOUBLE_EQ(dates::toReferenceSeconds(epoch2001), 0.0);
    auto t = epoch2001 + milliseconds(1500);
    EXPECT_DOUBLE_EQ(dates::toReferenceSeconds(t), 1.5);
    EXPECT_EQ(dates::fromReferenceSeconds(1.5), t);
    EXPECT_EQ(dates::fromReferenceSeconds(-978307200.0), system_clock::time_point());
    // Hostile values from edited files neither overflow nor wrap around.
    EXPECT_GT(dates::fromReferenceSeconds(1e300), t);
    EXPECT_LT(dates::fromReferenceSeconds(-1e300), epoch2001);
    EXPECT_EQ(dates::fromReferenceSeconds(std::nan("")), epoch2001);
}

TEST(Dates, FixedFormats) {
    using namespace std::chrono;
    // 1994-11-06 08:49:37 UTC
    auto t = system_clock::time_point(seconds(784111777)) + milliseconds(42);
    EXPECT_EQ(dates::rfc1123(t), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(dates::iso8601(t), "1994-11-06T08:49:37.042Z");
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    EXPECT_EQ(dates::localTimestamp(t), "1994-11-06 08:49:37");
    ::setenv("TZ", "Asia/Shanghai", 1);
    ::tzset();
    EXPECT_EQ(dates::localTimestamp(t), "1994-11-06 16:49:37");
    ::unsetenv("TZ");
    ::tzset();
}

TEST(Json, ParseFailuresAreValuesAndPrettyOutputIsSortedWithFinalNewline) {
    EXPECT_FALSE(json::parse("{not json"));
    EXPECT_FALSE(json::parse(""));
    EXPECT_FALSE(json::parse("[1,]"));
    auto ok = json::parse(R"({"b": 1, "a": {"d": true, "c": "x"}})");
    ASSERT_TRUE(ok);
    EXPECT_EQ(json::pretty(*ok), "{\n  \"a\": {\n    \"c\": \"x\",\n    \"d\": true\n  },\n  \"b\": 1\n}\n");
    EXPECT_EQ(json::compact(*ok), R"({"a":{"c":"x","d":true},"b":1})");
    // Invalid UTF-8 inside a value is replaced instead of failing the whole write.
    json::Json bad = {{"text", std::string("ok\xff")}};
    EXPECT_EQ(json::compact(bad), "{\"text\":\"ok\xEF\xBF\xBD\"}");
}

TEST(Json, TypedGettersNeverThrowOnWrongTypes) {
    auto v = *json::parse(R"({"s": "x", "n": 2.5, "i": 3, "b": false, "o": {}, "a": [], "null": null})");
    EXPECT_EQ(json::getString(v, "s"), "x");
    EXPECT_FALSE(json::getString(v, "n"));
    EXPECT_EQ(json::getNumber(v, "i"), 3.0);
    EXPECT_EQ(json::getInteger(v, "i"), 3);
    EXPECT_FALSE(json::getInteger(v, "n"));
    EXPECT_EQ(json::getBool(v, "b"), false);
    EXPECT_TRUE(json::getObject(v, "o"));
    EXPECT_FALSE(json::getObject(v, "a"));
    EXPECT_TRUE(json::getArray(v, "a"));
    EXPECT_FALSE(json::getString(v, "null"));
    EXPECT_FALSE(json::getString(v, "missing"));
    EXPECT_FALSE(json::getString(json::Json::array(), "s"));
}

}  // namespace
}  // namespace murmurly
