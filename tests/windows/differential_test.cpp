// The imitations of Windows behaviour beside the real API, on the same tables of cases: Wine
// is the oracle that keeps them honest.
#include <gtest/gtest.h>

#include <cstdint>

#include "common/base64.h"
#include "common/base64_cases.h"
#include "common/date_time.h"
#include "common/date_time_cases.h"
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
    // This is reached only for a kind outside the three handled above.
    return 0;
}

TEST(Differential, FormatterAgainstWsprintfW) {
    for (const test::FormatCase& c : test::FormatCases()) {
        // Five slots are always passed to wsprintfW; the ones a case does not fill stay zero and
        // its format never reads them.
        uintptr_t slots[5] = {};
        std::vector<FormatArg> args;
        // The raw slots for wsprintfW and the typed FormatArg list for FormatV are both built from
        // the same case arguments.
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
        // Wine's result is first checked against the case's expected text, then FormatV is checked
        // against Wine's result. A failure therefore shows which of the two sides differs.
        std::u16string real = FromWide(buffer);
        EXPECT_EQ(real, c.expected) << "wsprintfW, format: " << ToUtf8(c.format);
        EXPECT_EQ(FormatV(c.format, args), real) << "format: " << ToUtf8(c.format);
    }
}

TEST(Differential, ArgumentSplittingAgainstCommandLineToArgvW) {
    wchar_t module[MAX_PATH];
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    std::vector<test::SplitCase> cases = test::SplitCases();
    // An extra case: for an empty line CommandLineToArgvW returns the program's own path as the
    // only argument.
    cases.push_back({u"", {FromWide(module)}});
    for (const test::SplitCase& c : cases) {
        int count = 0;
        std::u16string line = c.line;
        LPWSTR* real = CommandLineToArgvW(platform::win32::Wide(line), &count);
        EXPECT_NE(real, nullptr) << ToUtf8(c.line);
        // The failure has already been reported above, so only the comparison is skipped.
        if (real == nullptr) {
            continue;
        }
        std::vector<std::u16string> expected;
        for (int i = 0; i < count; ++i) {
            expected.push_back(FromWide(real[i]));
        }
        // The array comes from CommandLineToArgvW and is freed with LocalFree once its strings
        // have been copied.
        LocalFree(real);
        EXPECT_EQ(expected, c.arguments) << "CommandLineToArgvW: " << ToUtf8(c.line);
        // SplitCommandLine is given the module path so that it can answer the empty line the same
        // way.
        EXPECT_EQ(platform::host::SplitCommandLine(c.line, FromWide(module)), expected)
            << ToUtf8(c.line);
    }
}

SYSTEMTIME ToSystemTime(const SystemTime& time) {
    // The fields are copied one to one, in SYSTEMTIME's order: year, month, day of week, day,
    // hour, minute, second, milliseconds.
    return {time.year, time.month,  time.dayOfWeek, time.day,
            time.hour, time.minute, time.second,    time.milliseconds};
}

SystemTime FromSystemTime(const SYSTEMTIME& time) {
    return {time.wYear, time.wMonth,  time.wDayOfWeek, time.wDay,
            time.wHour, time.wMinute, time.wSecond,    time.wMilliseconds};
}

TEST(Differential, DateTimeConversionsAgainstTheOleAndFileTimeFunctions) {
    std::vector<SystemTime> times;
    // Extra dates around rounding to the second: half a second and 0.49 seconds after the epoch,
    // 0.4 seconds before the end of day one, a negative date, and fractional days.
    std::vector<double> dates = {0.5 / 86400, 0.49 / 86400, 1.0 - 0.4 / 86400,
                                 -0.75,       2.0000001,    39873.123456789};
    for (const test::DateTimeCase& c : test::DateTimeCases()) {
        times.push_back(c.time);
        dates.push_back(c.date);
    }
    std::vector<SystemTime> invalid = test::InvalidSystemTimes();
    times.insert(times.end(), invalid.begin(), invalid.end());
    // A time with day of week 0 and 999 milliseconds.
    times.push_back({2009, 3, 0, 1, 14, 5, 9, 999});
    for (const SystemTime& time : times) {
        SYSTEMTIME real = ToSystemTime(time);
        double realDate = 0;
        double date = 0;
        bool realDone = ::SystemTimeToVariantTime(&real, &realDate) != 0;
        bool validForOle = SystemTimeToVariantTime(time, date);
        // Wine rolls impossible days over into the next month; the core refuses them.
        if (validForOle || !realDone) {
            EXPECT_EQ(validForOle, realDone) << time.year << "-" << time.month << "-" << time.day;
        }
        if (validForOle && realDone) {
            EXPECT_DOUBLE_EQ(date, realDate) << time.year << "-" << time.month;
        }
        FILETIME realFileTime;
        uint64_t fileTime = 0;
        bool realFile = ::SystemTimeToFileTime(&real, &realFileTime) != 0;
        bool valid = SystemTimeToFileTime(time, fileTime);
        if (valid || !realFile) {  // the same rolling over in Wine
            EXPECT_EQ(valid, realFile) << time.month << "/" << time.day;
        }
        if (valid && realFile) {
            // FILETIME's two halves are joined into one 64-bit count, high half shifted up by 32.
            EXPECT_EQ(fileTime,
                      uint64_t{realFileTime.dwHighDateTime} << 32 | realFileTime.dwLowDateTime);
            SYSTEMTIME back;
            SystemTime ours;
            EXPECT_TRUE(::FileTimeToSystemTime(&realFileTime, &back));
            EXPECT_TRUE(FileTimeToSystemTime(fileTime, ours));
            // Both results are turned back into a SYSTEMTIME and compared field by field.
            EXPECT_EQ(ours, FromSystemTime(back));
        }
    }
    for (double date : dates) {
        SYSTEMTIME real;
        SystemTime ours;
        bool realDone = ::VariantTimeToSystemTime(date, &real) != 0;
        bool oursDone = VariantTimeToSystemTime(date, ours);
        EXPECT_EQ(oursDone, realDone) << date;
        if (realDone && oursDone) {
            real.wDayOfWeek = ours.dayOfWeek;  // Wine takes it before rounding up to a new day
            EXPECT_EQ(ours, FromSystemTime(real)) << date;
        }
    }
}

// The first call, with no buffer, asks for the length. The second fills a buffer of that length
// and sets length to the characters written, so resize trims what is left. On failure the text
// "(failed)" is returned, which no encoding matches.
std::u16string CryptBase64(const std::vector<uint8_t>& bytes, DWORD flags) {
    DWORD length = 0;
    if (!CryptBinaryToStringW(bytes.data(), static_cast<DWORD>(bytes.size()), flags, nullptr,
                              &length)) {
        return u"(failed)";
    }
    std::wstring text(length, L'\0');
    if (!CryptBinaryToStringW(bytes.data(), static_cast<DWORD>(bytes.size()), flags, text.data(),
                              &length)) {
        return u"(failed)";
    }
    text.resize(length);
    return FromWide(text.c_str());
}

// Wine appends a last, padded group to its line even when the line is full; Windows and the
// core break every 64 characters. The lines are compared where no padded group ends them.
TEST(Differential, Base64AgainstCryptBinaryToStringW) {
    // Sizes around the 48-byte line: 48 bytes encode to exactly 64 characters, and 96 bytes to two
    // full lines.
    for (size_t size : {1, 2, 3, 47, 48, 49, 95, 96, 97, 200}) {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i) {
            // The bytes follow i * 37 + 11 modulo 256: 11, 48, 85 and so on.
            bytes[i] = static_cast<uint8_t>(i * 37 + 11);
        }
        // Only sizes divisible by 3 end without a padded group (3, 48 and 96 here, not 200), so
        // line-broken output is compared only for them.
        if (size % 3 == 0) {
            EXPECT_EQ(Base64Encode(bytes, Base64Lines::kCrLfEvery64),
                      CryptBase64(bytes, CRYPT_STRING_BASE64))
                << size;
        }
        EXPECT_EQ(Base64Encode(bytes),
                  CryptBase64(bytes, CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF))
            << size;
    }
}

TEST(Differential, Base64AgainstCryptStringToBinaryW) {
    for (const test::Base64DecodeCase& c : test::Base64DecodeCases()) {
        std::u16string text = c.text;
        std::wstring wide(text.begin(), text.end());
        DWORD size = 0;
        std::optional<std::string> real;
        // The same two-call pattern is used: first for the size, then to fill. real stays empty if
        // either call fails.
        if (CryptStringToBinaryW(wide.c_str(), static_cast<DWORD>(wide.size()), CRYPT_STRING_BASE64,
                                 nullptr, &size, nullptr, nullptr)) {
            std::string bytes(size, '\0');
            if (CryptStringToBinaryW(wide.c_str(), static_cast<DWORD>(wide.size()),
                                     CRYPT_STRING_BASE64, reinterpret_cast<BYTE*>(bytes.data()),
                                     &size, nullptr, nullptr)) {
                bytes.resize(size);
                real = bytes;
            }
        }
        // Where c.wine is set, it gives Wine's own answer for a text on which Wine departs from
        // c.bytes.
        EXPECT_EQ(real, c.wine ? c.wine : c.bytes) << "CryptStringToBinaryW: " << ToUtf8(c.text);
        std::vector<uint8_t> mine;
        // Our decoder is checked only for accepting or refusing; it must accept exactly the cases
        // that have bytes.
        bool valid = Base64Decode(c.text, mine) == error::kSuccess;
        EXPECT_EQ(valid, c.bytes.has_value()) << ToUtf8(c.text);
    }
}

}  // namespace
}  // namespace orbhelm
