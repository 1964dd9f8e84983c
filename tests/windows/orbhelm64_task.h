// Orbhelm64.exe run as the agent runs it under Wine: its task documents served by the agent's
// extension library double from a storage folder of the test, tracing on.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "common/text.h"
#include "debug_session.h"
#include "platform/win32/wide.h"
#include "platform/win32/windows_api.h"
#include "platform/xml_dom_cases.h"
#include "support/trace.h"

namespace orbhelm {

// Orbhelm64.exe reads its task document from the extension library double and writes the
// result document back to it.
class Orbhelm64Task : public ::testing::Test {
protected:
    // SetUp needs both environment variables; ASSERT_NE returns from SetUp at once, so no registry
    // key, value or storage folder is made from a null path.
    void SetUp() override {
        const char* program = std::getenv("ORBHELM64_EXE");
        const char* library = std::getenv("AGENT_EXTENSION_DLL");
        ASSERT_NE(program, nullptr);
        ASSERT_NE(library, nullptr);
        // The Windows form of the program path is quoted, so a blank in it does not split the
        // command line that Run builds.
        program_ = L"\"" + wine::WindowsPath(program) + L"\"";
        std::wstring libraryPath = wine::WindowsPath(library);
        // installDir is the library path up to its last backslash, which is dropped:
        // "C:\t\ext.dll" gives "C:\t". With no backslash, find_last_of yields npos and substr
        // keeps the whole path.
        std::wstring installDir = libraryPath.substr(0, libraryPath.find_last_of(L'\\'));
        // TearDown deletes the InstallDir value and closes this key but leaves the key itself in
        // the registry.
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Brenlow\\Brenlow Agent", 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &agentKey_, nullptr);
        // The REG_SZ size counts the terminating null: "C:\t" is 4 characters, so 5 wide
        // characters, 10 bytes.
        RegSetValueExW(agentKey_, L"InstallDir", 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(installDir.c_str()),
                       static_cast<DWORD>((installDir.size() + 1) * sizeof(wchar_t)));
        // The trace key is opened in the 64-bit registry view; TraceLevel 4 turns on the tracing
        // whose lines Has looks for.
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, platform::win32::Wide(kTraceKey), 0, nullptr, 0,
                        KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &traceKey_, nullptr);
        DWORD level = 4;
        RegSetValueExW(traceKey_, L"TraceLevel", 0, REG_DWORD, reinterpret_cast<BYTE*>(&level),
                       sizeof level);

        // The storage folder is emptied before it is made, so items left by an earlier run cannot
        // answer for this one; TearDown removes it again.
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        storage_ = std::filesystem::path(temp) / L"orbhelm-storage";
        std::filesystem::remove_all(storage_);
        std::filesystem::create_directories(storage_);
        // TearDown clears this variable and also ORBHELM_AGENT_EXTENSION_START, which SetUp itself
        // does not set.
        SetEnvironmentVariableW(L"ORBHELM_AGENT_STORAGE", storage_.wstring().c_str());
    }
    void TearDown() override {
        SetEnvironmentVariableW(L"ORBHELM_AGENT_STORAGE", nullptr);
        SetEnvironmentVariableW(L"ORBHELM_AGENT_EXTENSION_START", nullptr);
        RegDeleteValueW(agentKey_, L"InstallDir");
        RegCloseKey(agentKey_);
        RegDeleteValueW(traceKey_, L"TraceLevel");
        RegCloseKey(traceKey_);
        std::filesystem::remove_all(storage_);
    }

    // PutItem writes the UTF-16 code units as raw bytes in the machine's byte order with no
    // byte-order mark, replacing any item of that name.
    void PutItem(const wchar_t* name, std::u16string_view text) const {
        std::ofstream(storage_ / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(text.data()),
                   static_cast<std::streamsize>(text.size() * sizeof(char16_t)));
    }
    // Item returns nullopt when the file cannot be opened; otherwise the whole file as UTF-16
    // units, with an odd last byte dropped: 7 bytes give 3 units.
    std::optional<std::u16string> Item(const wchar_t* name) const {
        std::ifstream file(storage_ / name, std::ios::binary);
        if (!file) {
            return std::nullopt;
        }
        std::stringstream bytes;
        bytes << file.rdbuf();
        std::string raw = bytes.str();
        std::u16string text(raw.size() / 2, u'\0');
        std::memcpy(text.data(), raw.data(), text.size() * sizeof(char16_t));
        return text;
    }

    // The result document written, its layout as MSXML writes it removed.
    std::u16string ResultDocument() const {
        // A missing result fails the test through EXPECT_TRUE yet still returns an empty document,
        // so the caller's comparison runs and reports as well.
        std::optional<std::u16string> result = Item(L"result.xml");
        EXPECT_TRUE(result) << "no result document";
        return test::WithoutLayout(result.value_or(u""));
    }
    // ExpectedResult(true, 0) gives value="1" for @Success and value="0" for @ReturnValue; the
    // number is written in decimal, e.g. -5 as "-5".
    static std::u16string ExpectedResult(bool success, int32_t returnValue) {
        return u"<results><result name=\"@Success\" type=\"System.Boolean\" vartype=\"22\" "
               u"value=\"" +
               std::u16string(success ? u"1" : u"0") +
               u"\"/><result name=\"@ReturnValue\" type=\"System.Int32\" vartype=\"3\" "
               u"value=\"" +
               FromUtf8(std::to_string(returnValue)) + u"\"/></results>";
    }

    // The arguments follow the quoted program after one blank; a failed start is reported with
    // startError, and the session is returned anyway.
    wine::DebugSession Run(const std::wstring& arguments) {
        wine::DebugSession session = wine::RunUnderDebugger(program_ + L" " + arguments);
        EXPECT_TRUE(session.started) << "error " << session.startError;
        return session;
    }
    // Has matches a whole debug output entry exactly, a trailing newline included, not a part of
    // one.
    static bool Has(const wine::DebugSession& session, const std::wstring& text) {
        return std::find(session.debugOutput.begin(), session.debugOutput.end(), text) !=
               session.debugOutput.end();
    }

    // program_ holds the quoted Windows path, ready to prefix the arguments.
    std::wstring program_;
    HKEY agentKey_ = nullptr;
    HKEY traceKey_ = nullptr;
    std::filesystem::path storage_;
};

}  // namespace orbhelm
