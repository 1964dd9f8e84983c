// The host's ini reading beside the real GetPrivateProfileStringW and GetPrivateProfileIntW on
// one table of files: Wine is the oracle.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "common/text.h"
#include "platform/host/host_profile.h"
#include "platform/win32/wide.h"
#include "platform/win32/windows_api.h"

namespace orbhelm {
namespace {

using platform::win32::FromWide;

// One case feeds both readers: the file bytes go to disk for Windows and, widened from code page
// 1252, to the host reader.
struct ProfileCase {
    const char* file;  // bytes of the ini file (code page 1252)
    const char16_t* section;
    const char16_t* key;
};

// The cases cover letter case of names, blanks around names and values, quotes, an empty value, a
// comment line, a repeated key, a second section, bare line feeds, a byte above 127, and number
// forms with signs, prefixes and trailing letters.
const ProfileCase kCases[] = {
    {"[Setup]\r\nIntel=msiexec /i \"%sIntel.msi\" /q\r\n", u"Setup", u"Intel"},
    {"[Setup]\r\nIntel=\"msiexec /i \"%sIntel.msi\" /q\"\r\n", u"SETUP", u"intel"},
    {"[ Setup ]\r\n  Intel  =  spaced value  \r\n", u"Setup", u"Intel"},
    {"[Setup]\r\nQuoted='x'\r\nHalf=\"x\r\n", u"Setup", u"Quoted"},
    {"[Setup]\r\nQuoted='x'\r\nHalf=\"x\r\n", u"Setup", u"Half"},
    {"[Setup]\r\nEmpty=\r\n", u"Setup", u"Empty"},
    {"[Setup]\r\n;Intel=commented\r\nIntel=live\r\n", u"Setup", u"Intel"},
    {"[Setup]\r\nIntel=first\r\nIntel=second\r\n", u"Setup", u"Intel"},
    {"[Other]\r\nIntel=other\r\n[Setup]\r\nIntel=setup\r\n", u"Setup", u"Intel"},
    {"[Setup]\nIntel=unix line ends\n", u"Setup", u"Intel"},
    {"[Setup]\r\nPath=C:\\Program Files\\A\xe9\\\r\n", u"Setup", u"Path"},
    {"[Options]\r\nUpgrade=1\r\n", u"Options", u"Upgrade"},
    {"[Options]\r\nUpgrade= 12abc\r\n", u"Options", u"Upgrade"},
    {"[Options]\r\nUpgrade=0x10\r\n", u"Options", u"Upgrade"},
    {"[Options]\r\nUpgrade=-5\r\n", u"Options", u"Upgrade"},
    {"[Options]\r\nUpgrade=+7\r\n", u"Options", u"Upgrade"},
    {"[Options]\r\nUpgrade=abc\r\n", u"Options", u"Upgrade"},
    {"[Options]\r\nUpgrade=0o17\r\n", u"Options", u"Upgrade"},
    {"[Options]\r\nUpgrade=0b101z\r\n", u"Options", u"Upgrade"},
    {"[Options]\r\nUpgrade=-0x1F\r\n", u"Options", u"Upgrade"},
};

TEST(Differential, ProfileAgainstGetPrivateProfileW) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    std::wstring path = std::wstring(folder) + L"orbhelm-profile.ini";
    for (const ProfileCase& c : kCases) {
        SCOPED_TRACE(c.file);
        {
            // The stream lives in its own block, so it is closed and its bytes flushed before
            // Windows reads the file; trunc drops the previous case.
            std::ofstream file(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
            file << c.file;
        }
        // All-null arguments flush the profile cache, so the read below sees this case's file
        // rather than a cached earlier one.
        WritePrivateProfileStringW(nullptr, nullptr, nullptr, path.c_str());  // drop the cache
        const wchar_t* section = reinterpret_cast<const wchar_t*>(c.section);
        const wchar_t* key = reinterpret_cast<const wchar_t*>(c.key);
        wchar_t value[256] = L"";
        // "-" is the default for a missing key; the host side maps nullopt to the same "-", so
        // "missing" compares equal on both sides.
        DWORD length = GetPrivateProfileStringW(section, key, L"-", value, 256, path.c_str());
        std::optional<std::u16string> imitated =
            platform::host::FindProfileValue(WidenAnsi(c.file), c.section, c.key);
        EXPECT_EQ(ToUtf8(FromWide(value, length)), ToUtf8(imitated.value_or(u"-")));
        // The number is read after the string, with 99 as default; the imitated side gives 99 for
        // a missing key or an empty value, else ProfileNumber of the found text.
        UINT number = GetPrivateProfileIntW(section, key, 99, path.c_str());
        uint32_t imitatedNumber =
            imitated && !imitated->empty() ? platform::host::ProfileNumber(*imitated) : 99;
        EXPECT_EQ(number, imitatedNumber);
    }
    DeleteFileW(path.c_str());
}

}  // namespace
}  // namespace orbhelm
