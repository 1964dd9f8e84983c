#include "app/command_line_switch.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "common/text.h"
#include "support/test_pc.h"

namespace orbhelm {
namespace {

using Switches = std::vector<std::pair<std::u16string, std::u16string>>;

struct Enumeration {
    Switches switches;
    Status end = 0;  // the status that ended the enumeration
};

Enumeration Enumerate(const char16_t* line) {
    Enumeration result;
    std::array<char16_t, 4096> name{};
    std::array<char16_t, 4096> value{};
    Status status;
    while ((status = GetCommandLineSwitch(line, name.data(), 4096, value.data(), 4096)) < 2) {
        result.switches.emplace_back(name.data(), value.data());
    }
    result.end = status;
    return result;
}

constexpr Status kSyntax = switch_status::kSyntaxError;
constexpr Status kOver = switch_status::kNoMoreSwitches;
constexpr Status kNone = switch_status::kNoArguments;

TEST(CommandLineSwitch, Table) {
    struct Case {
        std::u16string line;
        Switches switches;
        Status end;
    };
    const std::u16string program = u"\"C:\\Program Files\\Orbhelm.exe\" ";
    const Case cases[] = {
        {program + u"/MODE=TASK /FILE=\"C:\\x y\\t.xml\" /OUT=\"C:\\r.xml\"",
         {{u"MODE", u"TASK"}, {u"FILE", u"C:\\x y\\t.xml"}, {u"OUT", u"C:\\r.xml"}},
         kOver},
        {program + u"-MODE:TASK", {{u"MODE", u"TASK"}}, kOver},
        {program + u"/mode =task", {{u"mode", u"task"}}, kOver},
        {program + u"/OUT", {{u"OUT", u""}}, kOver},
        {program + u"/OUT /MODE=X", {{u"OUT", u""}, {u"MODE", u"X"}}, kOver},
        {program + u"/FILE=\"\"", {{u"FILE", u""}}, kOver},
        {program + u"-holdqueue /MODE=DISCOVERY",
         {{u"holdqueue", u""}, {u"MODE", u"DISCOVERY"}},
         kOver},
        {program + u"/MODE=TASK/FILE=a", {{u"MODE", u"TASK"}, {u"FILE", u"a"}}, kOver},
        // A blank after '=' leaves the value empty; the next word is then a syntax error.
        {program + u"/MODE= DISCOVERY", {}, kSyntax},
        // An unquoted drive path: the colon ends the value, the next colon is an error.
        {program + u"/MODE=TASK /FILE=C:\\x.xml", {}, kSyntax},
        {program + u"MODE=TASK", {}, kSyntax},
        {program + u"/OUT file", {}, kSyntax},
        {program + u"/FILE=\"C:\\x.xml", {}, kSyntax},
        {program + u"/FILE=\"", {}, kSyntax},
        {program + u"/A=\"x\"y", {}, kSyntax},
        {program + u"/MODE=TASK\t", {}, kSyntax},
        // A switch without a name ends the enumeration before the ones after it.
        {program + u"/ /MODE=X", {}, kOver},
        {u"\"C:\\Program Files\\Orbhelm.exe\"", {}, kNone},
        {u"\"C:\\Program Files\\Orbhelm.exe /MODE=X", {}, kNone},
        {u"C:\\Orbhelm.exe", {}, kNone},
        {u"", {}, kNone},
        {program + u"    ", {}, kOver},
        // An unquoted program path is parsed from its first '/' or '-'.
        {u"C:\\a-b\\Orbhelm.exe /MODE=X", {{u"b\\Orbhelm.exe", u""}, {u"MODE", u"X"}}, kOver},
        {u"C:\\a-b c\\Orbhelm.exe /MODE=X", {}, kSyntax},
        // The quote test and the argument start both look at the untrimmed line.
        {u"  \"C:\\Orbhelm.exe\" /MODE=X", {{u"MODE", u"X"}}, kOver},
        {u"  \"C:\\a-b\\Orbhelm.exe\" /MODE=X",
         {{u"b\\Orbhelm.exe\"", u""}, {u"MODE", u"X"}},
         kOver},
    };
    test::TestPc pc;
    for (const Case& c : cases) {
        Enumeration result = Enumerate(c.line.c_str());
        EXPECT_EQ(result.switches, c.switches) << ToUtf8(c.line);
        EXPECT_EQ(result.end, c.end) << ToUtf8(c.line);
    }
}

TEST(CommandLineSwitch, HandsOutAtMost64Switches) {
    test::TestPc pc;
    std::u16string line = u"\"C:\\Orbhelm.exe\"";
    for (int i = 0; i < 70; ++i) {
        line += u" /S" + FromUtf8(std::to_string(i)) + u"=" + FromUtf8(std::to_string(i));
    }
    line += u" this part is never scanned";
    Enumeration result = Enumerate(line.c_str());
    ASSERT_EQ(result.switches.size(), 64u);
    EXPECT_EQ(result.switches[63], std::make_pair(std::u16string(u"S63"), std::u16string(u"63")));
    EXPECT_EQ(result.end, kOver);
}

TEST(CommandLineSwitch, CopiesAreCutToTheBufferAndCopiesOfTheLineTo4095) {
    test::TestPc pc;
    std::array<char16_t, 4> name{};
    std::array<char16_t, 3> value{};
    EXPECT_EQ(GetCommandLineSwitch(u"\"C:\\o.exe\" /MODE=TASK", name.data(), 4, value.data(), 3),
              0u);
    EXPECT_EQ(std::u16string(name.data()), u"MOD");
    EXPECT_EQ(std::u16string(value.data()), u"TA");
    EXPECT_EQ(GetCommandLineSwitch(nullptr, name.data(), 4, value.data(), 3), kOver);

    std::u16string longLine = u"\"C:\\o.exe\" /FILE=\"" + std::u16string(5000, u'f') + u"\"";
    EXPECT_EQ(Enumerate(longLine.c_str()).end, kSyntax);  // the closing quote was cut off
    std::u16string longValue = u"\"C:\\o.exe\" /V=" + std::u16string(5000, u'v');
    Enumeration cut = Enumerate(longValue.c_str());
    ASSERT_EQ(cut.switches.size(), 1u);
    EXPECT_EQ(cut.switches[0].second.size(), 4095u - 14u);
}

TEST(CommandLineSwitch, MissingBuffer) {
    test::TestPc pc;
    std::array<char16_t, 8> name{};
    EXPECT_EQ(GetCommandLineSwitch(u"\"C:\\o.exe\" /A", name.data(), 8, nullptr, 8),
              switch_status::kMissingBuffer);
    EXPECT_EQ(Enumerate(u"\"C:\\o.exe\" /B").switches, (Switches{{u"B", u""}}));
}

TEST(CommandLineSwitch, ReadsTheProcessCommandLineAndParsesAfreshAfterAnEnumeration) {
    test::TestPc pc(u"\"C:\\Orbhelm.exe\" /MODE=DISCOVERY");
    EXPECT_EQ(Enumerate(nullptr).switches, (Switches{{u"MODE", u"DISCOVERY"}}));
    EXPECT_EQ(Enumerate(nullptr).switches, (Switches{{u"MODE", u"DISCOVERY"}}));
    EXPECT_EQ(Enumerate(u"\"C:\\Orbhelm.exe\" /OUT=x").switches, (Switches{{u"OUT", u"x"}}));
}

}  // namespace
}  // namespace orbhelm
