// A stand-in for the local agent's extension library (ZovAgentExt.dll) for the tests under
// Wine. Ordinal 100 fills the function table whose first field is 0xE591BF03; the storage
// items are files of the folder named by the environment variable ORBHELM_AGENT_STORAGE, each
// holding the item's bytes as given (UTF-16LE text), under the item's name. The status of
// ordinal 100 is taken from ORBHELM_AGENT_EXTENSION_START (decimal; 0 by default).
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

constexpr DWORD kTableSignature = 0xE591BF03;

struct ItemData {
    DWORD byteCount;
    void* data;
};

using ReleaseFunction = void WINAPI(ItemData* item);
using ReadFunction = DWORD WINAPI(DWORD reserved, const wchar_t* name, ItemData* item, DWORD flags);
using WriteFunction = DWORD WINAPI(DWORD reserved, const wchar_t* name, const ItemData* item,
                                   DWORD flags);

struct Table {
    DWORD signature;
    ReleaseFunction* release;
    ReadFunction* read;
    WriteFunction* write;
};

std::wstring Environment(const wchar_t* name) {
    wchar_t value[1024];
    DWORD length = GetEnvironmentVariableW(name, value, 1024);
    return length > 0 && length < 1024 ? std::wstring(value, length) : std::wstring();
}

// The item's file: only names of a plain file are served.
bool ItemPath(const wchar_t* name, std::wstring& path) {
    std::wstring folder = Environment(L"ORBHELM_AGENT_STORAGE");
    if (name == nullptr || *name == L'\0' || folder.empty() ||
        std::wcspbrk(name, L"\\/:*?\"<>|") != nullptr || std::wcscmp(name, L"..") == 0) {
        return false;
    }
    path = folder + L"\\" + name;
    return true;
}

void WINAPI Release(ItemData* item) {
    if (item != nullptr) {
        HeapFree(GetProcessHeap(), 0, item->data);
        item->data = nullptr;
        item->byteCount = 0;
    }
}

DWORD WINAPI Read(DWORD, const wchar_t* name, ItemData* item, DWORD) {
    std::wstring path;
    if (item == nullptr || !ItemPath(name, path)) {
        return ERROR_INVALID_PARAMETER;
    }
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return GetLastError();
    }
    DWORD size = GetFileSize(file, nullptr);
    void* data = size > 0 ? HeapAlloc(GetProcessHeap(), 0, size) : nullptr;
    DWORD read = 0;
    DWORD status = ERROR_SUCCESS;
    if (size > 0 && (data == nullptr || !ReadFile(file, data, size, &read, nullptr))) {
        status = data == nullptr ? ERROR_OUTOFMEMORY : GetLastError();
    }
    CloseHandle(file);
    if (status != ERROR_SUCCESS) {
        HeapFree(GetProcessHeap(), 0, data);
        return status;
    }
    item->data = data;
    item->byteCount = read;
    return ERROR_SUCCESS;
}

DWORD WINAPI Write(DWORD, const wchar_t* name, const ItemData* item, DWORD) {
    std::wstring path;
    if (item == nullptr || (item->byteCount > 0 && item->data == nullptr) ||
        !ItemPath(name, path)) {
        return ERROR_INVALID_PARAMETER;
    }
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return GetLastError();
    }
    DWORD written = 0;
    BOOL done =
        item->byteCount == 0 || WriteFile(file, item->data, item->byteCount, &written, nullptr);
    DWORD status = done ? ERROR_SUCCESS : GetLastError();
    CloseHandle(file);
    return status;
}

}  // namespace

extern "C" DWORD WINAPI AgentExtensionStart(Table* table) {
    if (table == nullptr || table->signature != kTableSignature) {
        return ERROR_INVALID_PARAMETER;
    }
    std::wstring start = Environment(L"ORBHELM_AGENT_EXTENSION_START");
    if (!start.empty() && start != L"0") {
        return std::wcstoul(start.c_str(), nullptr, 10);
    }
    table->release = &Release;
    table->read = &Read;
    table->write = &Write;
    return ERROR_SUCCESS;
}
