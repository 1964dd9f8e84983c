/*
 * Checks that ReadJsonQuickly either reads a text exactly as nlohmann's json::parse would or
 * declines it, and that ParseJson gives the parser's result or a MachineFolderError either way.
 * Results are compared through TypedJson, so an unsigned 1 and a float 1.0 count as different. The
 * last test checks that WriteJsonText produces the same bytes as dump(2), and that on invalid
 * UTF-8 it throws the same type_error that dump raises.
 */
#include "platform/host/machine/json_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/host/machine/json_field.h"
#include "platform/host/typed_json.h"

namespace orbhelm::platform::host {
namespace {

// Nested(2) is "[[]]", so Nested(kMaxJsonDepth) sits exactly at the depth limit and
// Nested(kMaxJsonDepth + 1) is one level past it.
std::string Nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Builds members m0 to m19 and then one more. With twice set, that last member repeats "m7", so
// the duplicate is only met after twenty members have been read.
std::string ManyMembers(bool twice) {
    std::string text = "{";
    for (int i = 0; i < 20; ++i) {
        text += "\"m" + std::to_string(i) + "\": " + std::to_string(i) + ",";
    }
    // This final member closes the trailing comma left by the loop, so the text stays well formed
    // in both forms.
    return text + (twice ? "\"m7\": 0}" : "\"last\": 0}");
}

// What the quick reader takes, it reads as nlohmann's parser does, to the kind of every number.
TEST(JsonText, ReadsWhatTheParserReadsAlike) {
    const std::string cases[] = {
        R"({"a": 1, "b": [true, false, null], "c": {"d": "e"}, "": ""})",
        R"([0, -0, 1, -1, 18446744073709551615, 18446744073709551616, -9223372036854775808,
            -9223372036854775809, 1.5, -1.5e-3, 1E5, 1e+2, 2e-2, 0.1, 1e308,
            123456789012345678901234567890, 4.9406564584124654e-324])",
        R"(["\"\\\/\b\f\n\r\t", "\u0041\u00e9\u20AC", "\ud83d\ude00", "a\u0000b", "\u001f"])",
        "[\"caf\xc3\xa9\", \"\xe6\x97\xa5\xe6\x9c\xac\", \"\xf0\x9f\x98\x80\", \"\xf4\x8f\xbf\xbf\","
        " \"\xed\x9f\xbf\", \"\xee\x80\x80\", \"\x7f\"]",
        " \t\r\n{ } \n",
        "{}",
        "[[], {}, [[]]]",
        R"("just text")",
        "42",
        "null",
        Nested(kMaxJsonDepth),
        ManyMembers(false),
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 80));
        json quick;
        // Every case here must be taken by the quick reader at the full depth limit.
        EXPECT_TRUE(ReadJsonQuickly(text, kMaxJsonDepth, quick));
        EXPECT_EQ(TypedJson(quick), TypedJson(json::parse(text)));
        // Whichever way ParseJson reads the text, its result must be the same as the quick
        // reader's.
        EXPECT_EQ(TypedJson(ParseJson(text, "quick.json")), TypedJson(quick));
    }
}

// Faults, and what it does not take exactly, are left to nlohmann's parser: it names the fault,
// or reads what is valid JSON after all.
TEST(JsonText, LeavesEverythingElseToTheParser) {
    struct Case {
        std::string text;
        bool valid;  // ParseJson reads it
    };
    // valid marks texts the quick reader declines but the parser still reads: a number that
    // underflows toward zero, and a leading byte-order mark.
    const Case cases[] = {
        {R"({"a": 1, "a": 2})", false},
        {ManyMembers(true), false},
        {Nested(kMaxJsonDepth + 1), false},
        {"[1,]", false},
        {R"({"a": 1,})", false},
        {R"({"a" 1})", false},
        {R"({a: 1})", false},
        {"01", false},
        {"-", false},
        {"-a", false},
        {"1.", false},
        {".5", false},
        {"1e", false},
        {"1e+", false},
        {"+1", false},
        {"tru", false},
        {"nul", false},
        {"True", false},
        {"\"abc", false},
        {R"("\x")", false},
        {R"("\u12")", false},
        {R"("\u12g4")", false},
        {R"("\ud800")", false},
        {R"("\udc00")", false},
        {R"("\ud800\u0041")", false},
        {"\"\x01\"", false},
        {"\"a\nb\"", false},
        {"\"\xc0\x80\"", false},
        {"\"\xc1\xbf\"", false},
        {"\"\xe0\x80\x80\"", false},
        {"\"\xed\xa0\x80\"", false},
        {"\"\xf0\x80\x80\x80\"", false},
        {"\"\xf4\x90\x80\x80\"", false},
        {"\"\xf5\x80\x80\x80\"", false},
        {"\"\x80\"", false},
        {"\"\xe2\x82\"", false},
        {"\"\xe2\x82", false},
        {"1e400", false},
        {"[-1e400]", false},
        {"{} x", false},
        {"{}{}", false},
        {"", false},
        {"   ", false},
        {"/* c */ {}", false},
        {std::string("{}\0", 3), false},
        {"1e-400", true},
        {"\xef\xbb\xbf{}", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        json quick;
        // Every case, valid or not, must be declined, so the quick reader never decides on text it
        // cannot read exactly.
        EXPECT_FALSE(ReadJsonQuickly(c.text, kMaxJsonDepth, quick));
        if (c.valid) {
            EXPECT_EQ(TypedJson(ParseJson(c.text, "slow.json")), TypedJson(json::parse(c.text)));
        } else {
            // Duplicate members, excess depth, trailing content, comments, out-of-range numbers
            // and bad escapes or UTF-8 must all come out as MachineFolderError, never as a library
            // exception.
            EXPECT_THROW(ParseJson(c.text, "slow.json"), MachineFolderError);
        }
    }
}

TEST(JsonText, WritesWhatDumpWrites) {
    json built = json::object();
    // The explicit length 11 keeps exactly these bytes: control characters, DEL, quote, backslash
    // and slash, each of which the writer must treat as dump does.
    built["control"] = std::string("\x01\x08\x09\x0a\x0c\x0d\x1f\x7f\"\\/", 11);
    built["caf\xc3\xa9"] = "\xe6\x97\xa5\xe2\x82\xac";
    // The values span int64 minimum, uint64 maximum, negative zero, NAN and several float forms,
    // so each number kind must be formatted as dump formats it.
    built["numbers"] = {0,   -1,   std::numeric_limits<int64_t>::min(),  1.0, -0.0,  1e100,
                        0.1, 1e-7, std::numeric_limits<uint64_t>::max(), NAN, 2.5e15};
    built["empty"] = {{"object", json::object()}, {"array", json::array()}};
    built["deep"] = json::parse(Nested(40));
    const json documents[] = {
        built,
        json::parse(R"({"a": {"b": [1, {"c": null, "d": [true, false]}], "e": ""}})"),
        json::object(),
        json::array(),
        json("text"),
        json(nullptr),
    };
    for (const json& document : documents) {
        SCOPED_TRACE(document.dump());
        // dump(2) is the reference: two-space indentation, with the library's own escaping and
        // number text.
        EXPECT_EQ(WriteJsonText(document), document.dump(2));
    }
    json broken = {{"name", std::string("\xff")}};
    // A lone 0xff byte is not valid UTF-8, so the writer must refuse it with the same exception
    // type as dump.
    EXPECT_THROW(WriteJsonText(broken), json::type_error);
}

}  // namespace
}  // namespace orbhelm::platform::host
