/*
 * Stands in for the agent's event object for one test's scope. The constructor registers the DLL
 * named by AGENT_EVENT_CLIENT_DLL as an apartment-threaded in-process COM server under
 * HKEY_CLASSES_ROOT. It also picks a fresh temporary file name for the event log and sets
 * ORBHELM_AGENT_EVENT_LOG to it, clearing ORBHELM_AGENT_SEND_RESULT. The destructor removes the
 * key, both variables and the file. AnswerSendEvent sets the answer variable, and Events reads the
 * log back as pairs of texts.
 */
#include "agent_double.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "debug_session.h"
#include "platform/win32/windows_api.h"

namespace orbhelm::test {

namespace {

constexpr wchar_t kClassKey[] = L"CLSID\\{43043A36-0302-4375-8086-F7DD368DCADC}";

}  // namespace

AgentDouble::AgentDouble() {
    const char* dll = std::getenv("AGENT_EVENT_CLIENT_DLL");
    std::wstring path = dll != nullptr ? wine::WindowsPath(dll) : L"";
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CLASSES_ROOT, (std::wstring(kClassKey) + L"\\InprocServer32").c_str(), 0,
                    nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    // The byte count includes the terminating null, so a 20-character path is written as 42 bytes.
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                   static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
    RegSetValueExW(key, L"ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"Apartment"),
                   sizeof L"Apartment");
    RegCloseKey(key);

    wchar_t folder[MAX_PATH];
    wchar_t file[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, L"evt", 0, file);
    log_ = file;
    // GetTempFileNameW creates the file. Deleting it means that Events, on a double that was given
    // nothing, finds no file and returns no pairs.
    DeleteFileW(log_.c_str());
    SetEnvironmentVariableW(L"ORBHELM_AGENT_EVENT_LOG", log_.c_str());
    SetEnvironmentVariableW(L"ORBHELM_AGENT_SEND_RESULT", nullptr);
}

AgentDouble::~AgentDouble() {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, kClassKey);
    SetEnvironmentVariableW(L"ORBHELM_AGENT_EVENT_LOG", nullptr);
    SetEnvironmentVariableW(L"ORBHELM_AGENT_SEND_RESULT", nullptr);
    DeleteFileW(log_.c_str());
}

void AgentDouble::AnswerSendEvent(long hresult) {
    wchar_t text[16];
    // Eight zero-padded hex digits, so 1 is written as 00000001.
    wsprintfW(text, L"%08lX", hresult);
    SetEnvironmentVariableW(L"ORBHELM_AGENT_SEND_RESULT", text);
}

std::vector<std::pair<std::u16string, std::u16string>> AgentDouble::Events() const {
    std::ifstream file(std::filesystem::path(log_), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::u16string> texts(1);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        auto c = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                       static_cast<unsigned char>(bytes[i + 1]) << 8);
        if (c == u'\0') {
            texts.emplace_back();
        } else {
            texts.back().push_back(c);
        }
    }
    std::vector<std::pair<std::u16string, std::u16string>> events;
    // Texts alternate class and body. An unpaired last text, such as the empty one after a final
    // null, is dropped, so "A\0B\0" gives one pair.
    for (size_t i = 0; i + 1 < texts.size(); i += 2) {
        events.emplace_back(texts[i], texts[i + 1]);
    }
    return events;
}

}  // namespace orbhelm::test
