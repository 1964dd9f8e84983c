// A stand-in for the local agent's event object (AgentEventClient) for the tests under Wine.
// It answers IAgentEventClient and IAgentEventSender; SendEvent, entry 29 of the sender's
// function table, appends the event class and the body to the file named by the
// environment variable ORBHELM_AGENT_EVENT_LOG (UTF-16LE, each text ended by a NUL) and
// answers the HRESULT given in ORBHELM_AGENT_SEND_RESULT (hexadecimal; S_OK by default).
// clang-format off
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
// clang-format on

#include <cwchar>
#include <string>

namespace {

// DllGetClassObject accepts only this class id.
constexpr GUID kClsidAgentEventClient = {
    0x43043A36, 0x0302, 0x4375, {0x80, 0x86, 0xF7, 0xDD, 0x36, 0x8D, 0xCA, 0xDC}};
// Query hands out the client pointer for this IID and for IID_IUnknown alike.
constexpr GUID kIidAgentEventClient = {
    0x00C3D202, 0xCEA3, 0x413C, {0xAE, 0x98, 0x82, 0x81, 0x93, 0xCC, 0x79, 0xC8}};
constexpr GUID kIidAgentEventSender = {
    0xF35A34E2, 0xA5D5, 0x4931, {0xAE, 0xF4, 0xB2, 0xD1, 0x0C, 0xE3, 0x4D, 0x2F}};

// The sender table needs 30 slots so that index 29 exists; slots 3 to 28 answer E_NOTIMPL.
constexpr int kSenderEntries = 30;
constexpr int kSendEventEntry = 29;

// The count of live objects: CreateInstance raises it, the last release lowers it, and
// DllCanUnloadNow reads it.
LONG objects = 0;

// GetEnvironmentVariableW returns 0 when the variable is unset, and a size of 1025 or more when
// the value does not fit. So an unset or empty variable, or a value of 1024 characters or more,
// gives an empty string.
std::wstring Environment(const wchar_t* name) {
    wchar_t value[1024];
    DWORD length = GetEnvironmentVariableW(name, value, 1024);
    return length > 0 && length < 1024 ? std::wstring(value, length) : std::wstring();
}

// Only the text's UTF-16 units are written, not the BSTR length prefix, then one NUL. A null or
// empty BSTR therefore leaves just the NUL, and each text stays delimited.
void Append(HANDLE file, BSTR text) {
    DWORD written = 0;
    UINT length = text != nullptr ? SysStringLen(text) : 0;
    if (length > 0) {
        WriteFile(file, text, length * sizeof(wchar_t), &written, nullptr);
    }
    wchar_t end = L'\0';
    WriteFile(file, &end, sizeof end, &written, nullptr);
}

// One object, two interfaces: the client interface at offset 0, the sender right after.
struct AgentEventObject {
    // Each field points to a function table, and a caller's interface pointer is the address of
    // one of these fields.
    void** client;
    void** sender;
    LONG references;
};

// The client field comes first, so the client pointer is the object's own address.
AgentEventObject* FromClient(void* self) { return static_cast<AgentEventObject*>(self); }

// The sender pointer is the address of the second field, one pointer past the start. On 64 bits,
// an object at 0x1000 has its sender at 0x1008, and stepping back one void** gives 0x1000 again.
AgentEventObject* FromSender(void* self) {
    return reinterpret_cast<AgentEventObject*>(static_cast<void***>(self) - 1);
}

// Both interfaces share one reference count, so a reference taken through either can be released
// through either.
HRESULT Query(AgentEventObject* object, REFIID iid, void** result) {
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, kIidAgentEventClient)) {
        *result = &object->client;
    } else if (IsEqualGUID(iid, kIidAgentEventSender)) {
        *result = &object->sender;
    } else {
        *result = nullptr;
        return E_NOINTERFACE;
    }
    InterlockedIncrement(&object->references);
    return S_OK;
}

// The object is deleted, and the live count lowered, only when its last reference goes.
ULONG ReleaseObject(AgentEventObject* object) {
    LONG left = InterlockedDecrement(&object->references);
    if (left == 0) {
        delete object;
        InterlockedDecrement(&objects);
    }
    return static_cast<ULONG>(left);
}

HRESULT STDMETHODCALLTYPE ClientQuery(void* self, REFIID iid, void** result) {
    return Query(FromClient(self), iid, result);
}
ULONG STDMETHODCALLTYPE ClientAddRef(void* self) {
    return static_cast<ULONG>(InterlockedIncrement(&FromClient(self)->references));
}
ULONG STDMETHODCALLTYPE ClientRelease(void* self) { return ReleaseObject(FromClient(self)); }

HRESULT STDMETHODCALLTYPE SenderQuery(void* self, REFIID iid, void** result) {
    return Query(FromSender(self), iid, result);
}
ULONG STDMETHODCALLTYPE SenderAddRef(void* self) {
    return static_cast<ULONG>(InterlockedIncrement(&FromSender(self)->references));
}
ULONG STDMETHODCALLTYPE SenderRelease(void* self) { return ReleaseObject(FromSender(self)); }

HRESULT STDMETHODCALLTYPE NotImplemented(void*) { return E_NOTIMPL; }

// The file is opened with OPEN_ALWAYS, so the first event creates it, and with FILE_APPEND_DATA,
// so every event lands at the end. Nothing is written when the variable is empty.
HRESULT STDMETHODCALLTYPE SendEvent(void*, BSTR eventClass, BSTR body) {
    std::wstring log = Environment(L"ORBHELM_AGENT_EVENT_LOG");
    if (!log.empty()) {
        HANDLE file = CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            Append(file, eventClass);
            Append(file, body);
            CloseHandle(file);
        }
    }
    std::wstring result = Environment(L"ORBHELM_AGENT_SEND_RESULT");
    // The text is read as hexadecimal with or without 0x: "80004005" gives 0x80004005.
    return result.empty() ? S_OK : static_cast<HRESULT>(std::wcstoul(result.c_str(), nullptr, 16));
}

// The client table holds only the three IUnknown entries.
void* clientTable[] = {reinterpret_cast<void*>(&ClientQuery),
                       reinterpret_cast<void*>(&ClientAddRef),
                       reinterpret_cast<void*>(&ClientRelease)};

struct SenderTable {
    void* entries[kSenderEntries];
    SenderTable() {
        entries[0] = reinterpret_cast<void*>(&SenderQuery);
        entries[1] = reinterpret_cast<void*>(&SenderAddRef);
        entries[2] = reinterpret_cast<void*>(&SenderRelease);
        for (int i = 3; i < kSenderEntries; ++i) {
            entries[i] = reinterpret_cast<void*>(&NotImplemented);
        }
        // Set after the loop so that it replaces the E_NOTIMPL written there.
        entries[kSendEventEntry] = reinterpret_cast<void*>(&SendEvent);
    }
} senderTable;

// COM objects are released, never deleted through an interface: no virtual destructor.
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class Factory : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** result) override {
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IClassFactory)) {
            *result = this;
            return S_OK;
        }
        *result = nullptr;
        return E_NOINTERFACE;
    }
    // The factory is a static object whose count is not kept: AddRef and Release return fixed
    // values and never free it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** result) override {
        *result = nullptr;
        if (outer != nullptr) {
            return CLASS_E_NOAGGREGATION;
        }
        // The object starts with one reference, held here. Query adds the caller's, and the
        // release below drops the first. A failed query therefore deletes the object and leaves
        // the live count where it was.
        auto* object = new AgentEventObject{clientTable, senderTable.entries, 1};
        InterlockedIncrement(&objects);
        HRESULT hr = Query(object, iid, result);
        ReleaseObject(object);
        return hr;
    }
    // Locks are not counted, so DllCanUnloadNow ignores them.
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
} factory;

}  // namespace

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** result) {
    if (!IsEqualGUID(clsid, kClsidAgentEventClient)) {
        *result = nullptr;
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    return factory.QueryInterface(iid, result);
}

// It answers S_OK only when every object the factory made has been released.
extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() { return objects == 0 ? S_OK : S_FALSE; }
