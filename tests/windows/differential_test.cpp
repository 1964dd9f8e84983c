// The imitations of Windows behaviour beside the real API, on the same tables of cases: Wine
// is the oracle that keeps them honest.
#include <gtest/gtest.h>

#include <cstdint>

#include "common/format.h"
#include "common/format_cases.h"
#include "common/text.h"
#include "platform/host/command_line.h"
#include "platform/host/command_line_cases.h"
#include "platform/win32/wide.h"
#include "platform/win32/windows_api.h"

namespace orbhelm {
namespace {

using platform::win32::FromWide;

// On x86-64 every variadic argument takes one 8-byte slot, so numbers and pointers can be
// passed to wsprintfW alike.
uintptr_t Slot(const test::FormatCaseArg& arg) {
    switch (arg.kind) {
        case test::FormatCaseArg::Number:
            return static_cast<uintptr_t>(arg.number);
        case test::FormatCaseArg::Wide:
            return reinterpret_cast<uintptr_t>(arg.wide);
        case test::FormatCaseArg::Narrow:
            return reinterpret_cast<uintptr_t>(arg.narrow);
    }
    return 0;
}

TEST(Differential, FormatterAgainstWsprintfW) {
    for (const test::FormatCase& c : test::FormatCases()) {
        uintptr_t slots[5] = {};
        std::vector<FormatArg> args;
        for (size_t i = 0; i < c.args.size(); ++i) {
            slots[i] = Slot(c.args[i]);
            const test::FormatCaseArg& arg = c.args[i];
            if (arg.kind == test::FormatCaseArg::Number) {
                args.emplace_back(arg.number);
            } else if (arg.kind == test::FormatCaseArg::Wide) {
                args.emplace_back(arg.wide);
            } else {
                args.emplace_back(arg.narrow);
            }
        }
        wchar_t buffer[4096];
        std::u16string format = c.format;
        wsprintfW(buffer, platform::win32::Wide(format), slots[0], slots[1], slots[2], slots[3],
                  slots[4]);
        std::u16string real = FromWide(buffer);
        EXPECT_EQ(real, c.expected) << "wsprintfW, format: " << ToUtf8(c.format);
        EXPECT_EQ(FormatV(c.format, args), real) << "format: " << ToUtf8(c.format);
    }
}

TEST(Differential, ArgumentSplittingAgainstCommandLineToArgvW) {
    wchar_t module[MAX_PATH];
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    std::vector<test::SplitCase> cases = test::SplitCases();
    cases.push_back({u"", {FromWide(module)}});
    for (const test::SplitCase& c : cases) {
        int count = 0;
        std::u16string line = c.line;
        LPWSTR* real = CommandLineToArgvW(platform::win32::Wide(line), &count);
        ASSERT_NE(real, nullptr);
        std::vector<std::u16string> expected;
        for (int i = 0; i < count; ++i) {
            expected.push_back(FromWide(real[i]));
        }
        LocalFree(real);
        EXPECT_EQ(expected, c.arguments) << "CommandLineToArgvW: " << ToUtf8(c.line);
        EXPECT_EQ(platform::host::SplitCommandLine(c.line, FromWide(module)), expected)
            << ToUtf8(c.line);
    }
}

}  // namespace
}  // namespace orbhelm
