#include "common/json_index.h"

#include <gtest/gtest.h>

#include <limits>

using namespace ostrelin;

TEST(JsonIndex, AcceptsExactlyStrictJsonObjects)
{
    const QByteArray accepted[] = {
        "{}",
        " \t\r\n{\"a\" : [1, {\"b\":null}, [], {}], \"c\":true, \"d\":false, \"e\":-0.5e-3} \n",
        R"({"\ud83d\ude00":"\u00e9\"\\\/\b\f\n\r\t"})",
        "{\"a\":\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x87\xab\"}",
        "{\"a\":" + QByteArray(31, '[') + QByteArray(31, ']') + "}", // 32 levels
        R"({"a":1e2147483647,"b":-1e-2147483647,"c":18446744073709551616})",
    };
    for (const QByteArray &text : accepted)
        EXPECT_TRUE(JsonIndex::parseObject(text)) << text.toStdString();
    const QByteArray refused[] = {
        "", "[]", "\"x\"", "5", "null", "{\"a\":1,}", "{\"a\":01}", "{\"a\":1.}", "{\"a\":.5}", "{\"a\":+1}",
        "{\"a\":-}", "{\"a\":1e}", "{\"a\":1e2147483648}", "{\"a\":\"\t\"}", "{\"a\":\"\\ud800\"}",
        "{\"a\":\"\\udc00\"}", "{\"a\":\"\\ud800\\u0041\"}", "{\"a\":\"\\x\"}", "{\"a\":\"\\u12\"}", "{'a':1}",
        "{\"a\":1} x", "{\"a\":1}{}", "\xef\xbb\xbf{}", "{\"a\":nul}", "{\"a\":tru}", "{\"a\" 1}", "{\"a\":1",
        "{\"a\":\"x}", "{\"a\":\"\xff\"}", "{\"a\":\"\xc0\xaf\"}", "{\"a\":\"\xed\xa0\x80\"}",
        "{\"a\":\"\xf4\x90\x80\x80\"}", "{a:1}", "/*x*/{}",
        "{\"a\":" + QByteArray(32, '[') + QByteArray(32, ']') + "}", // 33 levels
    };
    // A value followed by a colon as if it were a key, brackets that close what they did not open,
    // lists and members out of step.
    const QByteArray misplaced[] = {
        R"({"a":"b":"c"})",
        R"({"a":"b":"c",{}]})",
        R"({"a":["b":"c",{}]]})",
        R"({"a":1:2,{}]})",
        R"({"a":{}:2})",
        R"({"a":true:2})",
        R"({"a":[1,]})",
        R"({"a":[1 2]})",
        R"({"a":1 "b":2})",
        R"({"a":[}})",
    };
    for (const QByteArray &text : refused)
        EXPECT_FALSE(JsonIndex::parseObject(text)) << text.toStdString();
    for (const QByteArray &text : misplaced)
        EXPECT_FALSE(JsonIndex::parseObject(text)) << text.toStdString();
}

TEST(JsonIndex, IntegersSaturateAndOnlyNumbersCount)
{
    const auto doc
        = JsonIndex::parseObject(R"({"big":1e400,"small":-1e400,"u":18446744073709551615,"r":-2.9,"t":"5","n":null})");
    ASSERT_TRUE(doc);
    const auto at = [&](std::string_view key) { return JsonIndex::integer(doc->member(doc->root(), key)); };
    EXPECT_EQ(at("big"), std::numeric_limits<qint64>::max());
    EXPECT_EQ(at("small"), std::numeric_limits<qint64>::min());
    EXPECT_EQ(at("u"), std::numeric_limits<qint64>::max());
    EXPECT_EQ(at("r"), -2);
    EXPECT_EQ(at("t"), 0);
    EXPECT_EQ(at("n"), 0);
    EXPECT_EQ(at("missing"), 0);
}
