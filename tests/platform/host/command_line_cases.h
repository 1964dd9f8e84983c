// One table of command lines and the arguments CommandLineToArgvW makes of them: the host
// tests check the imitation, the Windows tests the real function as well.
#pragma once

#include <string>
#include <vector>

namespace orbhelm::test {

struct SplitCase {
    std::u16string line;
    std::vector<std::u16string> arguments;  // the program path first
};

inline const std::vector<SplitCase>& SplitCases() {
    static const std::vector<SplitCase> cases = {
        {u"prog a b c", {u"prog", u"a", u"b", u"c"}},
        {u"\"C:\\Program Files\\Orbhelm.exe\" /MODE=TASK",
         {u"C:\\Program Files\\Orbhelm.exe", u"/MODE=TASK"}},
        {u"C:\\a-b\\prog.exe -holdqueue", {u"C:\\a-b\\prog.exe", u"-holdqueue"}},
        {u"prog \"a b\" c", {u"prog", u"a b", u"c"}},
        {u"prog a\\\\\\\"b c", {u"prog", u"a\\\"b", u"c"}},
        {u"prog a\\\\\\\\\"b c\"", {u"prog", u"a\\\\b c"}},
        {u"prog a\\\\b \\\\server\\share\\", {u"prog", u"a\\\\b", u"\\\\server\\share\\"}},
        {u"prog \"\" \"\"", {u"prog", u"", u""}},
        {u"prog a\"\"b", {u"prog", u"ab"}},
        {u"prog \"a\"\"b\"", {u"prog", u"a\"b"}},
        {u"prog \"\"\"a\"\"\" x", {u"prog", u"\"a\"", u"x"}},
        {u"prog \"a\\\"b\"", {u"prog", u"a\"b"}},
        {u"prog \"a b", {u"prog", u"a b"}},
        {u"prog  a \t b   ", {u"prog", u"a", u"b"}},
        {u"prog\ta", {u"prog", u"a"}},
        {u" leading", {u"", u"leading"}},
        {u"\"prog\"x y", {u"prog", u"x", u"y"}},
        {u"\"unterminated", {u"unterminated"}},
        {u"\"C:\\path with\\\" \"quoted \\\"arg\\\"\"", {u"C:\\path with\\", u"quoted \"arg\""}},
        {u"prog /FILE=\"C:\\Program Files\\task.xml\" -HOLDQUEUE",
         {u"prog", u"/FILE=C:\\Program Files\\task.xml", u"-HOLDQUEUE"}},
    };
    return cases;
}

}  // namespace orbhelm::test
