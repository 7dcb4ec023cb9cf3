// The read-only document loading reads data files through: values, their kinds, the order of
// members, the places of its refusals, and that it reads every shipped file as the generic tree does.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/data/JsonDocument.h"

using namespace engine;
using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {
JsonDocument parsed(std::string_view text) {
    JsonDocument doc;
    std::vector<LoadError> errors;
    // EXPECT_ because a fatal check can stand only in a function returning void. A failed parse is
    // therefore reported here, and the test goes on with the document as it is.
    EXPECT_TRUE(doc.parse(text, "f.json", errors))
        << text << ": " << (errors.empty() ? "" : errors[0].text());
    return doc;
}
} // namespace

TEST(JsonDocument, ReadsStringsNumbersAndKinds) {
    using K = JsonValue::Kind;
    // The kind follows from how the number is written and whether it fits: no sign gives Unsigned,
    // a minus gives Integer, and a fraction, an exponent or a value past 64 bits gives Float.
    // 18446744073709551615 is the last Unsigned, and one more is a Float.
    struct Case {
        std::string text;
        K kind;
        std::string string; // for strings
        double number;      // for numbers
    } cases[] = {
        {R"("plain")", K::String, "plain", 0},
        {R"("")", K::String, "", 0},
        {R"("a\"b\\c\/d\be\ff\ng\rh\ti")", K::String, "a\"b\\c/d\be\ff\ng\rh\ti", 0},
        {R"("\u00e9\u20ac\ud83d\ude00")", K::String, "é€😀", 0},
        {R"("é€😀 unchanged")", K::String, "é€😀 unchanged", 0},
        {R"("before \n after, then é")", K::String, "before \n after, then é", 0},
        {"0", K::Unsigned, "", 0},
        {"18446744073709551615", K::Unsigned, "", 18446744073709551615.0},
        {"-1", K::Integer, "", -1},
        {"-9223372036854775808", K::Integer, "", -9223372036854775808.0},
        {"18446744073709551616", K::Float, "", 18446744073709551616.0},
        {"-9223372036854775809", K::Float, "", -9223372036854775809.0},
        {"2.5", K::Float, "", 2.5},
        {"-0.0", K::Float, "", -0.0},
        {"1E3", K::Float, "", 1000},
        {"5e-400", K::Float, "", 0}, // too small for a double: zero
        {"true", K::Boolean, "", 0},
        {"null", K::Null, "", 0},
    };
    for (const Case& c : cases) {
        JsonDocument doc = parsed(c.text);
        // The value is a reference into doc, so doc has to stay alive for as long as v is used.
        const JsonValue& v = doc.root();
        EXPECT_EQ(v.kind(), c.kind) << c.text;
        // string() and number() are called whatever the kind: a value that is no string gives an
        // empty one, and a value that is no number gives 0.
        EXPECT_EQ(v.string(), c.string) << c.text;
        EXPECT_EQ(v.number(), c.number) << c.text;
        // The generic tree gets the same value and the same kind of number.
        EXPECT_EQ(v.toJson().dump(), Json::parse(c.text).dump()) << c.text;
    }
    // As doubles, 18446744073709551615 and 18446744073709551616 are the same number, so the table
    // cannot show that the last digits survive. The integer accessors can. The temporary document
    // lives to the end of the full expression, long enough for the read.
    EXPECT_EQ(parsed("18446744073709551615").root().asUnsigned(), UINT64_MAX);
    EXPECT_EQ(parsed("-9223372036854775808").root().asInteger(), INT64_MIN);
    EXPECT_TRUE(parsed("true").root().boolean());
    EXPECT_FALSE(parsed("false").root().boolean());
}

TEST(JsonDocument, KeepsMembersInTheOrderWrittenAndNestsWithoutMixingLevels) {
    JsonDocument doc =
        parsed(R"({"z": 1, "a": [true, {"y": "\u0041", "b": []}, [[]], {}], "m": {"k": null}})");
    const JsonValue& root = doc.root();
    ASSERT_EQ(root.size(), 3u);
    std::vector<std::string> keys;
    for (const JsonMember& m : root.members())
        keys.emplace_back(m.key);
    // "z", "a", "m" is not alphabetical, so a container that sorts its keys would fail here.
    EXPECT_EQ(keys, (std::vector<std::string>{"z", "a", "m"}));
    const JsonValue* a = root.find("a");
    ASSERT_TRUE(a && a->isArray());
    ASSERT_EQ(a->size(), 4u);
    EXPECT_TRUE((*a)[0].boolean());
    EXPECT_EQ((*a)[1].members()[0].key, "y");
    EXPECT_EQ((*a)[1].find("y")->string(), "A");
    EXPECT_TRUE((*a)[1].find("b")->isArray());
    EXPECT_EQ((*a)[2].size(), 1u);
    EXPECT_TRUE((*a)[2][0].isArray());
    EXPECT_TRUE((*a)[3].isObject());
    EXPECT_EQ((*a)[3].size(), 0u);
    EXPECT_TRUE(root.find("m")->find("k")->isNull());
    // A missing key gives a null pointer, and so does a lookup in a value that is not an object.
    // Callers must test the result before following it unless they know the key is there.
    EXPECT_EQ(root.find("nothing"), nullptr);
    EXPECT_EQ((*a)[0].find("z"), nullptr); // not an object
}

TEST(JsonDocument, ValuesStayValidWhenTheDocumentMoves) {
    // Short texts sit inside a string object itself; a view into one would not survive a move.
    JsonDocument doc = parsed(R"({"k": "v"})");
    JsonDocument moved = std::move(doc);
    JsonDocument assigned;
    // Covers move assignment after the move construction above. The text is 10 characters long,
    // which common string implementations keep inside the string object, so its bytes change
    // address with every move.
    assigned = std::move(moved);
    ASSERT_TRUE(assigned.root().isObject());
    EXPECT_EQ(assigned.root().members()[0].key, "k");
    EXPECT_EQ(assigned.root().find("k")->string(), "v");
}

TEST(JsonDocument, RefusalsNameThePlaceInsideNestedAndLargeContainers) {
    // Builds {"k0": 0, "k1": 1, and so on up to k39, and stops after a comma. The cases below
    // append one more member and the closing brace, repeating either an early key or the last one.
    std::string wide = "{";
    for (int i = 0; i < 40; ++i)
        wide += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
    // In a pointer, '~' inside a key is written ~0 and '/' is written ~1, so the key a~b/c becomes
    // /a~0b~1c. Array steps count from 0: the first case fails at the third zero-based place, 2,
    // of the innermost array, inside the third element of the outer one. The NUL case needs the s
    // suffix, because a plain literal would be cut at the \0 when turned into a string.
    struct Case {
        std::string text, pointer, reason;
    } cases[] = {
        // Siblings closed before the place still count.
        {R"([[1, 2], {"a": [3]}, {"b": {"c": [0, 0, 1e999]}}])", "/2/b/c/2", "beyond the range of a double"},
        {R"({"a~b/c": {"x": 1, "x": 2}})", "/a~0b~1c/x", "the key \"x\" appears twice in one object"},
        // A repeated key far into a wide object, and one past the first few members.
        {wide + "\"k3\": 0}", "/k3", "the key \"k3\" appears twice"},
        {wide + "\"k39\": 0}", "/k39", "the key \"k39\" appears twice"},
        {R"({"\u006b": 1, "k": 2})", "/k", "the key \"k\" appears twice"}, // the same key once decoded
        {"[1, [2, [3, \"x\0\"]]]"s, "", "a NUL byte"},
    };
    for (const Case& c : cases) {
        JsonDocument doc;
        std::vector<LoadError> errors;
        EXPECT_FALSE(doc.parse(c.text, "f.json", errors)) << c.text;
        // Fatal, because the checks below index errors[0], which is undefined on an empty vector.
        ASSERT_FALSE(errors.empty()) << c.text;
        EXPECT_EQ(errors[0].file, "f.json");
        EXPECT_EQ(errors[0].pointer, c.pointer) << c.text;
        // Looks for a part of the reason, so the message may carry more, such as a line and
        // column.
        EXPECT_NE(errors[0].reason.find(c.reason), std::string::npos) << c.text << ": " << errors[0].reason;
        EXPECT_TRUE(doc.root().isNull()) << "a refused text leaves nothing";
    }
    std::vector<LoadError> errors;
    JsonDocument doc;
    EXPECT_FALSE(doc.read("/nonexistent/x.json", errors));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].reason, "no such file");
}

TEST(JsonDocument, ReadsEveryShippedDataFileAsTheGenericTreeDoes) {
    size_t files = 0;
    // Walks the whole data directory instead of a list of names, so a newly added .json file is
    // covered without touching this test.
    for (auto& entry : fs::recursive_directory_iterator(std::string(FIELDOPS_SOURCE_DIR) + "/data")) {
        if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
        ++files;
        JsonDocument doc;
        std::vector<LoadError> errors;
        // The message after << is evaluated only when the check fails, so errors[0] is not touched
        // after a successful read. It does rely on a failed read having added an error.
        ASSERT_TRUE(doc.read(entry.path(), errors)) << entry.path() << ": " << errors[0].text();
        std::ifstream in(entry.path(), std::ios::binary);
        // The extra parentheses around the first argument keep this from being read as a function
        // declaration.
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Same values and number kinds; then members in the same order.
        EXPECT_EQ(doc.root().toJson().dump(), Json::parse(text).dump()) << entry.path();
        OrderedJson library = OrderedJson::parse(text);
        // Pairs of matching nodes still to be compared, used as a stack in place of recursion. The
        // pointers stay valid because neither tree changes during the walk.
        std::vector<std::pair<const JsonValue*, const OrderedJson*>> open{{&doc.root(), &library}};
        while (!open.empty()) {
            // Copies the pair out; a reference to back() would dangle after the pop_back.
            auto [ours, theirs] = open.back();
            open.pop_back();
            if (ours->isObject()) {
                size_t i = 0;
                for (auto it = theirs->begin(); it != theirs->end(); ++it, ++i) {
                    // Members are paired by position, not looked up by key, so a changed order
                    // shows as a key mismatch. Plain values need no branch of their own, as the
                    // dumps have already compared them.
                    ASSERT_EQ(ours->members()[i].key, it.key()) << entry.path();
                    open.push_back({&ours->members()[i].value, &*it});
                }
            } else if (ours->isArray()) {
                for (size_t i = 0; i < ours->size(); ++i)
                    open.push_back({&(*ours)[i], &(*theirs)[i]});
            }
        }
    }
    // Without this, a wrong path or an empty directory would let the loop compare nothing and the
    // test pass.
    EXPECT_GT(files, 100u);
}

TEST(JsonDocument, PlacesAreThePointersOfValues) {
    JsonDocument doc = parsed(R"({"a": [1, {"b/c": [true, {"~": null}]}], "": {"x": []}, "z": "s"})");
    const JsonValue& root = doc.root();
    const JsonValue& inner = *root.find("a")->elements()[1].find("b/c");
    JsonPlaces places(root);
    // The table holds addresses, not copies, because a place belongs to one particular value in
    // the tree. An empty key is a step of its own with nothing after its slash, which makes "//x"
    // the place of x under "".
    struct Case {
        const JsonValue* value;
        std::string pointer;
    } cases[] = {
        {&root, ""},
        {root.find("a"), "/a"},
        {&(*root.find("a"))[0], "/a/0"},
        {&inner, "/a/1/b~1c"},
        {&inner[0], "/a/1/b~1c/0"},
        {inner[1].find("~"), "/a/1/b~1c/1/~0"},
        {root.find("")->find("x"), "//x"},
        {root.find("z"), "/z"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(places.pointer(*c.value), c.pointer);
    // The foreign value is 1, just like the one at /a/0, yet it gets no place: the lookup goes by
    // which object it is, not by what it holds. The root's pointer is empty too, so an empty
    // result alone does not tell the two apart.
    JsonDocument other = parsed("[1]");
    EXPECT_EQ(places.pointer(other.root()[0]), "") << "a value of another document";
}
