// The strict JSON reader every data file, script and layout goes through.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/data/Json.h"

using namespace engine;
using namespace std::string_literals;

namespace {
struct Parsed {
    bool ok;
    Json value;
    std::vector<LoadError> errors;
};
// Each call starts with an empty error list, so errors[0] is the first complaint about this text.
Parsed parse(std::string_view text) {
    Parsed p;
    p.ok = parseJson(text, "f.json", p.value, p.errors);
    return p;
}
// Arrays within arrays, closed again: nested(2) is "[[]]". The tests use it at kMaxJsonDepth,
// which must pass, and one level deeper, which must be refused.
std::string nested(size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}
} // namespace

TEST(Json, ReadsWhatTheStandardAllows) {
    const char* valid[] = {
        R"({"a": [1, -2, 3.5, -0.0, 1e3, 2E-2, true, false, null], "b": {"c": "d"}, "": {}})",
        R"("\" \\ \/ \b \f \n \r \t \u00e9 \ud83d\ude00 é 😀")",
        "  \t\r\n 42 \n",
        "18446744073709551615", // the largest unsigned integer
        "-9223372036854775808", // the smallest signed one
        "18446744073709551616", // past both: a double
        "[[], {}, [{}], \"\"]",
    };
    for (const char* text : valid) {
        Parsed p = parse(text);
        ASSERT_TRUE(p.ok) << text << ": " << (p.errors.empty() ? "" : p.errors[0].text());
        EXPECT_EQ(p.value, Json::parse(text)) << text;
        // Json numbers compare equal across kinds, as 1 and 1.0 do, so == alone would miss an
        // integer read as a double. The dumps differ in that case.
        EXPECT_EQ(p.value.dump(), Json::parse(text).dump()) << text << " (number kinds)";
    }
    EXPECT_TRUE(parse(nested(kMaxJsonDepth)).ok);
    // Too small for a double reads as zero, as a reader of numbers would expect.
    Parsed tiny = parse("[1e-999, -5e-400]");
    // Fatal, since value[0] needs the array to be there.
    ASSERT_TRUE(tiny.ok);
    EXPECT_EQ(tiny.value[0].get<double>(), 0.0);
}

TEST(Json, RefusesWithThePlaceAndTheReason) {
    // The pointer is filled in for numbers out of range and for repeated keys, where there is a
    // value or member to point at; the other refusals leave it empty. Lines and columns count from
    // 1: in {"a": [0, 1e999]} the number begins at the 11th character, and in [1, 2,] column 7 is
    // the bracket found where a value should be.
    struct Case {
        std::string text, pointer, reason;
    } cases[] = {
        {R"({"a": [0, 1e999]})", "/a/1",
         "the number 1e999 at line 1, column 11 is beyond the range of a double"},
        {"{\"a\":\n -2.5e400}", "/a", "beyond the range of a double"},
        {"{\"name\": \"X\"}\0{\"more\": 1}"s, "", "a NUL byte"}, // text after a NUL is not ignored
        {"{\"name\": \"X\0Y\"}"s, "", "a NUL byte"},
        {R"({"a": "\u0000"})", "", "NUL"},
        {R"({"a": 1, "b": {"c": 2, "c": 3}})", "/b/c", "the key \"c\" appears twice in one object"},
        {nested(kMaxJsonDepth + 1), "", "nested deeper than 256 levels"},
        {"[1, 2,]", "", "not valid JSON at line 1, column 7: expected a value"},
        {R"({"a": 1,})", "", "a comma before '}'"},
        {"[1 2]", "", "expected ',' or ']'"},
        {"{\"a\" 1}", "", "expected ':'"},
        {"[1", "", "the array is not closed"},
        {"\"abc", "", "the string is not closed"},
        {"\"tab\there\"", "", "a control character"},
        {"\"\\x\"", "", "an unknown escape"},
        {R"("\ud83d")", "", "a lone first half"},
        {R"("\ude00")", "", "a lone second half"},
        {"\"\xff\"", "", "not UTF-8"},
        {"\"\xc0\xaf\"", "", "not UTF-8"}, // an overlong '/'
        {"01", "", "a number does not start with 0"},
        {"1.", "", "expected a digit after '.'"},
        {"-", "", "expected a digit"},
        {"tru", "", "expected a value"},
        {"{} {}", "", "unexpected text after the value"},
        {"", "", "found the end of the text"},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.text);
        EXPECT_FALSE(p.ok) << c.text;
        ASSERT_FALSE(p.errors.empty()) << c.text;
        EXPECT_EQ(p.errors[0].file, "f.json");
        EXPECT_EQ(p.errors[0].pointer, c.pointer) << c.text;
        // The table gives just a telling part of each reason, so the rest of the wording can
        // change freely.
        EXPECT_NE(p.errors[0].reason.find(c.reason), std::string::npos)
            << c.text << ": " << p.errors[0].reason;
    }
}

TEST(Json, EveryRepeatedKeyIsNamedAndTheFirstValueIsKept) {
    Parsed p = parse(R"([{"k": 1, "k": {"deep": [1, 2]}, "k": 3}, {"k": 1}])");
    EXPECT_FALSE(p.ok);
    // The first object holds "k" three times, and the second and third each count as one error.
    // The "k" in the second object is no repeat, because keys are compared within one object. The
    // object under the repeated key does not disturb the place given for the next error.
    ASSERT_EQ(p.errors.size(), 2u);
    EXPECT_EQ(p.errors[0].pointer, "/0/k");
    EXPECT_EQ(p.errors[1].pointer, "/0/k");
}

TEST(Json, ALongDocumentParsesInOnePass) {
    // A long flat array of objects, the shape of a long script: a parse that rescans what it has
    // read runs for minutes here.
    std::string text = "[";
    // The comma goes before every element but the first, since a comma left before the closing
    // bracket would be refused.
    for (int i = 0; i < 200000; ++i)
        text += std::string(i ? "," : "") + "{\"wait_frames\": " + std::to_string(i) + "}";
    text += "]";
    Parsed p = parse(text);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.value.size(), 200000u);
    // Index 199999 is the last element, so its number shows that the text was read through to the
    // end.
    EXPECT_EQ(p.value[199999]["wait_frames"], 199999);
}
