/*
 * Exercises the JSON library through short literal texts: reading, refusing, writing and
 * converting. The reading tests parse an object or array and ask for members by key or elements by
 * index. The refusal test puts each bad text through both TryParse and Parse, which must agree.
 * The writing tests build values in memory, compare the exact output and parse it back, so the
 * writer's spacing is part of what they fix. The last test covers the number conversions on their
 * own.
 */
#include <gtest/gtest.h>

#include "platform/json/Json.h"

using namespace std::string_literals;

namespace {

struct ValueCase {
    const char* member;  // JSON text of the member "v"
    const char* text;
    int32_t integer;
    bool boolean;
};

}  // namespace

TEST(JsonValue, ReadsMembersAsTextIntegerAndBoolean) {
    // Each row reads one member in three ways. An integer needs plain digits within 32 bits, so
    // 2147483648, one above INT32_MAX, gives 0 while its text stays whole, and "1.0" gives 0 as
    // well. A boolean is false for empty text, for "false" in any letter case or padding, and for
    // containers; the text "0" and null are true.
    const ValueCase cases[] = {
        {R"("abc")", "abc", 0, true},
        {R"("a\"b\u00e9\n")", "a\"b\xC3\xA9\n", 0, true},
        {R"("")", "", 0, false},
        {"12", "12", 12, true},
        {"-0", "-0", 0, true},
        {"1.0", "1.0", 0, true},
        {"1E5", "1E5", 0, true},
        {"2147483647", "2147483647", INT32_MAX, true},
        {"-2147483648", "-2147483648", INT32_MIN, true},
        {"2147483648", "2147483648", 0, true},
        {R"(" +7 ")", " +7 ", 7, true},
        {R"("1,000")", "1,000", 0, true},
        {"true", "true", 0, true},
        {"false", "false", 0, false},
        {R"(" FaLsE ")", " FaLsE ", 0, false},
        {R"("TRUE")", "TRUE", 0, true},
        {"null", "null", 0, true},
        {R"("0")", "0", 0, true},
        {R"({"x":1})", "", 0, false},
        {"[1]", "", 0, false},
    };
    for (const ValueCase& c : cases) {
        const Json::Value object = Json::Parse(std::string(R"({"v":)") + c.member + "}");
        EXPECT_EQ(c.text, object.Text("v")) << c.member;
        EXPECT_EQ(c.integer, object.Int("v")) << c.member;
        EXPECT_EQ(c.boolean, object.Bool("v")) << c.member;
    }
}

TEST(JsonValue, MissingKeysAndArraysReadAsEmpty) {
    const Json::Value object = Json::Parse(R"({"a":"x","a":"y"})");
    EXPECT_EQ("y", object.Text("a"));  // a repeated key keeps its last value
    EXPECT_EQ("", object.Text("missing"));
    EXPECT_EQ(0, object.Int("missing"));
    EXPECT_FALSE(object.Bool("missing"));

    // Looking up a key on an array gives the empty value and does not search the elements.
    const Json::Value array = Json::Parse(R"([{"uid":"1"}])");
    EXPECT_TRUE(array.IsArray());
    EXPECT_EQ("", array.Text("uid"));
    ASSERT_NE(nullptr, array.At(0));
    EXPECT_EQ("1", array.At(0)->Text("uid"));
    EXPECT_EQ(nullptr, array.At(1));
}

TEST(JsonParse, RefusesTextsWithoutObjectOrArrayAndBrokenSyntax) {
    const std::string deep = std::string(Json::MaxDepth + 1, '[') + std::string(Json::MaxDepth + 1, ']');
    const std::string texts[] = {
        "",
        "   ",
        "plain words",
        "42",
        R"("text")",
        "true",
        "null",
        R"({"a":"b})",
        "{}}",
        "[1,]",
        R"({"a" 1})",
        "[1] [2]",
        "{'a':1}",
        std::string("[1]\0", 4),
        std::string("[\"a\0b\"]", 7),
        "[\"\xFF\"]",
        "[\"\xC0\xAF\"]",
        deep,
        R"(["\ud800"])",
        R"(["\udc00"])",
        R"({"\udfaa":0})",
        R"(["\ud41d\ude00"])",
    };
    for (const std::string& text : texts) {
        std::string error;
        EXPECT_FALSE(Json::TryParse(text, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
        EXPECT_THROW(Json::Parse(text), Json::ParseError) << text;
    }
    // Exactly MaxDepth levels still parse; the refused text above has one more.
    const std::string deepest = std::string(Json::MaxDepth, '[') + std::string(Json::MaxDepth, ']');
    EXPECT_TRUE(Json::TryParse(deepest));
    EXPECT_TRUE(Json::TryParse(" \t\r\n{ } \n"));
    // The surrogate pair joins to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, four bytes in UTF-8.
    EXPECT_EQ("\xF0\x9F\x98\x80", Json::Parse(R"(["\ud83d\ude00"])").At(0)->AsText());
}

TEST(JsonWrite, WritesArraysObjectsAndEscapes) {
    Json::Value batch = Json::Value::Array();
    batch.Push(Json::Value::Object()
                   .Add("log_level", Json::Value::String("info"))
                   .Add("log_message", Json::Value::String("a")));
    batch.Push(Json::Value::Object()
                   .Add("n", Json::Value::Number(-5))
                   .Add("b", Json::Value::Boolean(true))
                   .Add("z", Json::Value()));
    EXPECT_EQ(R"([ {"log_level":"info", "log_message":"a"}, {"n":-5, "b":true, "z":null} ])",
              batch.ToString());

    // The s suffix keeps the text going past its zero byte.
    const std::string raw = "q\" s\\ n\n r\r t\t b\b f\f nul\0\x01\x1F\x7F/\xE4\xB8\xAD\xF0\x9F\x98\x80"s;
    const std::string written = Json::Value::Array().Push(Json::Value::String(raw)).ToString();
    EXPECT_EQ(
        "[ \"q\\\" s\\\\ n\\n r\\r t\\t b\\b f\\f "
        "nul\\u0000\\u0001\\u001F\x7F/\xE4\xB8\xAD\xF0\x9F\x98\x80\" ]",
        written);
    EXPECT_EQ(raw, Json::Parse(written).At(0)->AsText());
}

TEST(JsonWrite, KeepsParsedNumbersAndLiteralsAsWritten) {
    // The text already has the writer's own spacing, so the comparison is exact. A number passed
    // through a double would lose the end of 1.50 and the last digit of the long integer.
    const char* text = R"([ 1.50, -0, 1e+2, 10000000000000000000001, true, null, "s" ])";
    EXPECT_EQ(text, Json::Parse(text).ToString());
}

TEST(JsonConvert, IntegerAndFloatTexts) {
    EXPECT_EQ(-3, Json::ToInt32("\t-3 \n"));
    EXPECT_EQ(5, Json::ToInt32("+5"));
    for (const char* bad : {"", " ", "+", "-", "1.5", "1e3", "0x10", "1 2", "- 1", "+-1", "99999999999"}) {
        EXPECT_EQ(std::nullopt, Json::ToInt32(bad)) << bad;
    }
    EXPECT_FLOAT_EQ(59.94f, *Json::ToFloat(" 59.94 "));
    EXPECT_FLOAT_EQ(-1e3f, *Json::ToFloat("-1e3"));
    EXPECT_FLOAT_EQ(60.0f, *Json::ToFloat("+60"));
    // 1e99 is well formed but beyond the range of a float.
    for (const char* bad : {"", "abc", "60,5", "1.5.", "+-1", "inf", "nan", "1e99"}) {
        EXPECT_EQ(std::nullopt, Json::ToFloat(bad)) << bad;
    }
}
