// One table of command lines and what the switch tokenizer hands out for them: the host tests
// and the Windows tests under Wine run the same cases.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "app/command_line_switch.h"

namespace orbhelm::test {

using Switches = std::vector<std::pair<std::u16string, std::u16string>>;

struct Enumeration {
    Switches switches;
    Status end = switch_status::kHandedOut;  // the status that ended the enumeration
};

// Every switch of the line, handed out into buffers of 4096 characters as the entry point's.
inline Enumeration Enumerate(const char16_t* line) {
    Enumeration result;
    std::array<char16_t, 4096> name{};
    std::array<char16_t, 4096> value{};
    Status status;
    while (ToCode(status = GetCommandLineSwitch(line, name.data(), 4096, value.data(), 4096)) < 2) {
        result.switches.emplace_back(name.data(), value.data());
    }
    result.end = status;
    return result;
}

struct SwitchCase {
    std::u16string line;
    Switches switches;
    Status end;
};

inline const std::vector<SwitchCase>& SwitchCases() {
    constexpr Status kSyntax = switch_status::kSyntaxError;
    constexpr Status kOver = switch_status::kNoMoreSwitches;
    constexpr Status kNone = switch_status::kNoArguments;
    static const std::u16string program = u"\"C:\\Program Files\\Orbhelm.exe\" ";
    // A line exactly as long as the tokenizer's copies: 4,095 characters.
    static const std::u16string head = program + u"/MODE=X /P=";
    static const std::u16string fits = head + std::u16string(4095 - head.size(), u'p');
    static const std::vector<SwitchCase> cases = {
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
        // A line that does not fit the tokenizer's copies (4,095 characters) is not understood:
        // cut, it could name another mode, or close a value that was left open.
        {fits, {{u"MODE", u"X"}, {u"P", fits.substr(head.size())}}, kOver},
        {fits + u"p", {}, kSyntax},
        {fits + u" ", {}, kSyntax},
        {u"\"C:\\x.exe\" /PAD=" + std::u16string(4063, u'a') + u" /MODE=DISCOVERYXYZ", {}, kSyntax},
        {program + u"/FILE=\"" + std::u16string(5000, u'f') + u"\"", {}, kSyntax},
        {program + u"/V=" + std::u16string(5000, u'v'), {}, kSyntax},
    };
    return cases;
}

}  // namespace orbhelm::test
