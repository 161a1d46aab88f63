// The JSON writer against texts Python's json.dumps produces for the same values.
#include "protocol/json_text.h"

#include <gtest/gtest.h>

#include <limits>

#include "protocol/errors.h"

namespace tavro::json_text {
namespace {

using Json = nlohmann::ordered_json;

// The sample covers an integer, a nested array holding an object with a null, and a non-ASCII
// string. ordered_json keeps the keys in the order a, b, d.
Json sample_object() {
    Json value;
    value["a"] = 1;
    value["b"] = Json::array({1, 2, Json{{"c", nullptr}}});
    value["d"] = "é";
    return value;
}

// Each row gives a style and the exact text it must produce for the sample object and for a string
// holding a character outside the Basic Multilingual Plane.
struct StyleCase {
    const char* name;
    JsonStyle style;
    const char* object_text;  // of sample_object()
    const char* astral_text;  // of "olá 😀"
};

// The default style separates with ", " and ": " and escapes non-ASCII, while compact drops the
// spaces. indented(n) puts each element on its own line with n spaces per level, and false as its
// second argument writes raw UTF-8 instead of escapes.
TEST(JsonTextStyles, MatchPythonDumps) {
    const StyleCase cases[] = {
        {"default", DEFAULT_STYLE, R"({"a": 1, "b": [1, 2, {"c": null}], "d": "\u00e9"})",
         R"("ol\u00e1 \ud83d\ude00")"},
        {"compact", compact(), R"({"a":1,"b":[1,2,{"c":null}],"d":"\u00e9"})", R"("ol\u00e1 \ud83d\ude00")"},
        {"indent 2", indented(2),
         "{\n  \"a\": 1,\n  \"b\": [\n    1,\n    2,\n    {\n      \"c\": null\n    }\n  ],\n  \"d\": "
         "\"\\u00e9\"\n}",
         R"("ol\u00e1 \ud83d\ude00")"},
        {"indent 2, raw UTF-8", indented(2, false),
         "{\n  \"a\": 1,\n  \"b\": [\n    1,\n    2,\n    {\n      \"c\": null\n    }\n  ],\n  \"d\": "
         "\"é\"\n}",
         "\"olá 😀\""},
        {"indent 0", indented(0),
         "{\n\"a\": 1,\n\"b\": [\n1,\n2,\n{\n\"c\": null\n}\n],\n\"d\": \"\\u00e9\"\n}",
         R"("ol\u00e1 \ud83d\ude00")"},
    };
    // The "indent 0" row still breaks lines but indents nothing, as Python does for indent=0.
    for (const StyleCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dumps(sample_object(), c.style), c.object_text);
        EXPECT_EQ(dumps("olá 😀", c.style), c.astral_text);
    }
}

// Empty objects and arrays print as {} and [] even under indentation, instead of being opened onto
// new lines.
TEST(JsonTextStyles, EmptyContainersStayOnOneLine) {
    const Json value = {{"x", Json::object()}, {"y", Json::array()}};
    EXPECT_EQ(dumps(value), R"({"x": {}, "y": []})");
    EXPECT_EQ(dumps(value, indented(2)), "{\n  \"x\": {},\n  \"y\": []\n}");
}

TEST(JsonTextStyles, KeysKeepInsertionOrder) {
    Json value;
    value["z"] = 1;
    value["a"] = 2;
    value["m"] = 3;
    EXPECT_EQ(dumps(value), R"({"z": 1, "a": 2, "m": 3})");
}

TEST(JsonTextStrings, EscapesAsPythonDoes) {
    // The length 11 is passed explicitly because the text starts with a NUL byte, which would
    // otherwise end the string at once.
    const std::string controls("\x00\x1f\x7f\"\\\n\r\t\b\f/", 11);
    EXPECT_EQ(dumps(controls), R"("\u0000\u001f\u007f\"\\\n\r\t\b\f/")");
    // With raw UTF-8, the 0x7f byte passes through unescaped, but bytes below 0x20 and the quote
    // and backslash are still escaped. The '/' is never escaped in either mode.
    EXPECT_EQ(dumps(controls, indented(2, false)), "\"\\u0000\\u001f\x7f\\\"\\\\\\n\\r\\t\\b\\f/\"");
    EXPECT_EQ(dumps("\u20ac\U0010FFFF"), R"("\u20ac\udbff\udfff")");
    Json keyed;
    keyed["chave ç"] = "v";
    EXPECT_EQ(dumps(keyed), R"({"chave \u00e7": "v"})");
}

// Bytes that are not UTF-8 (lone continuation, truncated sequence, overlong
// form, encoded surrogate) become U+FFFD so the output is always valid text.
TEST(JsonTextStrings, InvalidUtf8BecomesReplacementCharacter) {
    // Each byte that cannot start or continue a valid sequence becomes one U+FFFD. So \xc0\xaf
    // gives two, the encoded surrogate gives three, and \xf4\x90\x80\x80, above U+10FFFF, gives
    // four.
    const struct {
        std::string input;
        const char* expected;
    } cases[] = {
        {"a\x80z", R"("a\ufffdz")"},
        {"a\xc3", R"("a\ufffd")"},
        {"\xc0\xaf", R"("\ufffd\ufffd")"},
        {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
        {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(dumps(c.input), c.expected);
    }
    // Without escaping, the replacement character is written as its three UTF-8 bytes EF BF BD.
    EXPECT_EQ(dumps(std::string("a\x80"), compact(false)), "\"a\xef\xbf\xbd\"");
}

TEST(JsonTextNumbers, FloatsAsPythonRepr) {
    // Floats print as the shortest digits that round-trip, with ".0" added to integral values.
    // Exponent form is used from 1e16 upward and below 1e-4, with a two-digit exponent, as in
    // 1e-05.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1.0, "1.0"},
        {2.5, "2.5"},
        {1e-05, "1e-05"},
        {0.0001, "0.0001"},
        {1e16, "1e+16"},
        {1e15, "1000000000000000.0"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {0.1, "0.1"},
        {123456789012345678.0, "1.2345678901234568e+17"},
        {1.5e300, "1.5e+300"},
        {5e-324, "5e-324"},
        {-1.7976931348623157e308, "-1.7976931348623157e+308"},
        {-12.75, "-12.75"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(dumps(Json(c.value)), c.text);
    }
}

TEST(JsonTextNumbers, IntegersAtTheirLimits) {
    // The int64 minimum and the uint64 maximum print exactly, and booleans print as true and
    // false, not 1 and 0.
    EXPECT_EQ(dumps(Json::array({std::numeric_limits<std::int64_t>::min(),
                                 std::numeric_limits<std::uint64_t>::max(), 0, -1, true, false})),
              "[-9223372036854775808, 18446744073709551615, 0, -1, true, false]");
}

// Writing NaN or infinity would give a file no JSON reader accepts.
TEST(JsonTextRefusals, NonFiniteBinaryAndTooDeep) {
    EXPECT_THROW(dumps(Json(std::numeric_limits<double>::quiet_NaN())), ValueError);
    EXPECT_THROW(dumps(Json::array({std::numeric_limits<double>::infinity()})), ValueError);
    // Binary values have no JSON text form and are refused with ValueError.
    EXPECT_THROW(dumps(Json::binary({1, 2})), ValueError);

    Json deep = Json::array();
    // Starting from one empty array, the loop wraps it MAX_DEPTH + 1 times, giving MAX_DEPTH + 2
    // levels of arrays, which must be refused. deep[0] has MAX_DEPTH + 1 levels and must still be
    // written.
    for (std::size_t i = 0; i <= MAX_DEPTH; ++i) deep = Json::array({std::move(deep)});
    EXPECT_THROW(dumps(deep), ValueError);
    EXPECT_NO_THROW(dumps(deep[0]));
}

}  // namespace
}  // namespace tavro::json_text
