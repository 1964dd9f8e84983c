// One table of formatter cases: the host tests check the expected texts, the Windows tests
// check them against the real wvsprintfW as well.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orbhelm::test {

// kind says which of the three fields a test passes to the formatter; the other two keep their
// defaults.
struct FormatCaseArg {
    enum Kind { Number, Wide, Narrow } kind;
    int64_t number = 0;
    const char16_t* wide = nullptr;
    const char* narrow = nullptr;
};

// Each helper sets the kind and its one field; W(nullptr) gives a Wide argument with a null
// pointer, which the table expects to print as "(null)".
inline FormatCaseArg N(int64_t value) { return {FormatCaseArg::Number, value}; }
inline FormatCaseArg W(const char16_t* text) { return {FormatCaseArg::Wide, 0, text}; }
inline FormatCaseArg A(const char* text) { return {FormatCaseArg::Narrow, 0, nullptr, text}; }

struct FormatCase {
    std::u16string format;
    std::vector<FormatCaseArg> args;  // at most five
    std::u16string expected;
};

inline std::u16string Repeat(char16_t c, size_t count) { return std::u16string(count, c); }

// Letters cycle a to z, so a cut text in a failure message shows where it was cut.
inline std::u16string Letters(size_t count) {
    std::u16string text;
    for (size_t i = 0; i < count; ++i) {
        text.push_back(static_cast<char16_t>(u'a' + i % 26));
    }
    return text;
}

inline const std::vector<FormatCase>& FormatCases() {
    // The long strings are static and declared before cases, so the c_str pointers stored in the
    // table stay valid as long as the table does.
    static const std::u16string long1500 = Letters(1500);
    static const std::u16string long1022 = Letters(1022);
    static const std::u16string long1000 = Letters(1000);
    static const std::u16string long1020 = Repeat(u'z', 1020);
    static const std::string narrow1500(1500, 'n');
    // The long cases cap the output at 1023 characters: 1500 letters keep 1023, "x%sy" with 1022
    // letters drops the y, two runs of 1000 keep 1000 plus 23, %2000s keeps 1022 spaces and the
    // "a", and 1020 z's leave "123" of 12345. Unknown conversions such as %y print the letter,
    // padded to any width given, and a lone trailing % prints nothing.
    static const std::vector<FormatCase> cases = {
        {u"plain text", {}, u"plain text"},
        {u"Leave the Orbhelm with %d", {N(-1)}, u"Leave the Orbhelm with -1"},
        {u"%d|%i|%u", {N(42), N(-3), N(-1)}, u"42|-3|4294967295"},
        {u"%d|%u", {N(INT32_MIN), N(0xFFFFFFFF)}, u"-2147483648|4294967295"},
        {u"%5d|%-5d|%05d|%05d", {N(42), N(42), N(42), N(-42)}, u"   42|42   |00042|-0042"},
        {u"%.3d|%.1d|%3.2d", {N(7), N(123), N(5)}, u"007|123| 05"},
        {u"%x|%X|%lx|%lu|%ld", {N(0xabc), N(0xabc), N(255), N(7), N(-7)}, u"abc|ABC|ff|7|-7"},
        {u"%#08x", {N(0x1234)}, u"0x00001234"},
        {u"%#x|%#X|%#x", {N(0xab), N(9), N(0)}, u"0xab|0X9|0x0"},
        {u"%#010X|%-#8x|%#.5x", {N(0xab), N(0xab), N(0xab)}, u"0X00000000AB|0xab      |0x000ab"},
        {u"%08X", {N(0x80004005)}, u"80004005"},
        {u"%c%c|%5c|%-3c|", {N(u'O'), N(u'K'), N(u'B'), N(u'C')}, u"OK|    B|C  |"},
        {u"%hc|%C", {N('n'), N('m')}, u"n|m"},
        {u"100%%|%%%d%%", {N(5)}, u"100%|%5%"},
        {u"%s", {W(u"wide text")}, u"wide text"},
        {u"%5s|%-5s|%.2s|%05s",
         {W(u"ab"), W(u"ab"), W(u"abcdef"), W(u"ab")},
         u"   ab|ab   |ab|   ab"},
        {u"[%s]", {W(nullptr)}, u"[(null)]"},
        {u"%s|%ls|%ws", {W(u"w1"), W(u"w2"), W(u"w3")}, u"w1|w2|w3"},
        {u"%hs|%S", {A("narrow"), A("n2")}, u"narrow|n2"},
        {u"x%hs", {A(narrow1500.c_str())}, u"x" + Repeat(u'n', 1022)},
        {u"%-1100s|", {W(long1500.c_str())}, long1500.substr(0, 1023)},
        {u"%y|%5y|%-5y|", {}, u"y|     y|y|"},
        {u"%0-5d|", {}, u"-5d|"},
        {u"abc%", {}, u"abc"},
        {u"%I64d|%I64x", {N(int64_t{1} << 40), N(int64_t{1} << 36)}, u"1099511627776|1000000000"},
        {u"%s", {W(long1500.c_str())}, long1500.substr(0, 1023)},
        {u"x%sy", {W(long1022.c_str())}, u"x" + long1022},
        {u"%s%s", {W(long1000.c_str()), W(long1000.c_str())}, long1000 + long1000.substr(0, 23)},
        {u"%2000s", {W(u"a")}, Repeat(u' ', 1022) + u"a"},
        {u"%s%d", {W(long1020.c_str()), N(12345)}, long1020 + u"123"},
        {u"%s%-10d|", {W(long1020.c_str()), N(7)}, long1020 + u"7  "},
    };
    return cases;
}

}  // namespace orbhelm::test
