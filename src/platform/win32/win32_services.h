// The Windows backend: every family passes straight through to the Windows API.
#pragma once

#include "platform/platform.h"

namespace orbhelm::platform::win32 {

// Holds no state; OpenKey sets key only when the key opened.
class Win32Registry : public Registry {
public:
    Status OpenKey(RootKey root, std::u16string_view subKey, uint32_t access,
                   std::unique_ptr<RegistryKey>& key) override;
};

// Declares only its override and holds no data, as does every family class here except
// Win32Services.
class Win32DebugOutput : public DebugOutput {
public:
    void OutputDebugString(std::u16string_view text) override;
};

// Results come back through out parameters or an optional, with a Status where one is returned.
class Win32Process : public Process {
public:
    std::optional<std::u16string> GetCommandLine() override;
    std::optional<std::vector<std::u16string>> CommandLineToArgv(
        std::u16string_view commandLine) override;
    Status CreateProcess(const std::u16string* applicationName, std::u16string_view commandLine,
                         uint32_t creationFlags, const StartupInfo& startup,
                         std::unique_ptr<ProcessHandle>& process) override;
    Status GetModuleFileName(std::u16string& path) override;
    void* GetCurrentProcess() override;
    // Decided at compile time from the pointer size: true in a 64-bit build and false in a 32-bit
    // one, whatever the system underneath.
    bool Is64BitProgram() override { return sizeof(void*) == 8; }
    Status OpenProcessToken(uint32_t access, std::unique_ptr<AccessToken>& token) override;
    Status LookupPrivilegeName(uint64_t luid, std::u16string& name) override;
    uint32_t GetCurrentProcessId() override;
    uint32_t GetCurrentThreadId() override;
    Status GetComputerName(std::u16string& name) override;
    Status GetEnvironmentVariable(std::u16string_view name, std::u16string& value) override;
    Status ExpandEnvironmentStrings(std::u16string_view text, std::u16string& expanded) override;
    Status GlobalMemoryStatus(MemoryStatus& status) override;
    Status GetProcessWorkingSet(uint64_t& bytes) override;
    Status WriteStandardOutput(std::string_view bytes) override;
};

// Parameters passed by pointer, such as sddl and target, may be absent where a view may not.
class Win32Files : public Files {
public:
    Status GetCommonAppDataFolder(std::u16string& path) override;
    Status CreateDirectory(std::u16string_view path, const std::u16string* sddl) override;
    Status SetSecurity(std::u16string_view path, std::u16string_view sddl) override;
    Status WriteNewFile(std::u16string_view path, std::span<const uint8_t> data) override;
    Status DeleteFile(std::u16string_view path) override;
    Status FindFirstFile(std::u16string_view pattern, FindData& first,
                         std::unique_ptr<FindHandle>& search) override;
    Status MoveFileEx(std::u16string_view existing, const std::u16string* target,
                      uint32_t flags) override;
    Status CreateFileAndGetSize(std::u16string_view path, uint64_t& size) override;
    Status AppendToFile(std::u16string_view path, std::span<const uint8_t> data) override;
    Status GetFileAttributes(std::u16string_view path, uint32_t& attributes) override;
    Status GetFinalPathName(std::u16string_view path, std::u16string& finalPath) override;
    Status GetSecurity(std::u16string_view path, std::u16string& sddl) override;
    Status ReadFile(std::u16string_view path, size_t maximum, std::vector<uint8_t>& data,
                    uint64_t& size) override;
    Status WriteWholeFile(std::u16string_view path, std::span<const uint8_t> data) override;
    Status CopyFile(std::u16string_view existing, std::u16string_view target,
                    bool failIfExists) override;
    Status RemoveDirectory(std::u16string_view path) override;
    Status SetFileAttributes(std::u16string_view path, uint32_t attributes) override;
    Status GetCurrentDirectory(std::u16string& path) override;
    Status SetCurrentDirectory(std::u16string_view path) override;
    Status GetWindowsDirectory(std::u16string& path) override;
    Status GetSystemDirectory(std::u16string& path) override;
};

// Returns counts and numbers exactly as GetPrivateProfileStringW and GetPrivateProfileIntW give
// them, with no Status.
class Win32Profile : public Profile {
public:
    uint32_t GetPrivateProfileString(std::u16string_view section, std::u16string_view key,
                                     std::u16string_view defaultValue, std::u16string& value,
                                     uint32_t size, std::u16string_view fileName) override;
    uint32_t GetPrivateProfileInt(std::u16string_view section, std::u16string_view key,
                                  int32_t defaultValue, std::u16string_view fileName) override;
};

// Entry to the service chain: OpenSCManager opens the local database, machine and database names
// both null.
class Win32ServiceManager : public ServiceManager {
public:
    Status OpenSCManager(uint32_t access, std::unique_ptr<ServiceDatabase>& database) override;
};

// The loaded module comes back as an owned Module through module.
class Win32Libraries : public Libraries {
public:
    Status LoadLibrary(std::u16string_view nameOrPath, std::unique_ptr<Module>& module) override;
};

// Reports HResult rather than Status, as the Wmi and XmlDom families also do.
class Win32Com : public Com {
public:
    HResult CoInitialize() override;
    void CoUninitialize() override;
    HResult CoCreateInstance(const Guid& clsid, uint32_t context, const Guid& iid,
                             std::unique_ptr<ComInterface>& object) override;
    HResult OleRun(ComInterface& object) override;
};

// Each created object, whether device information set, device or event, comes back as an owned
// wrapper through its last parameter.
class Win32DeviceIo : public DeviceIo {
public:
    Status GetClassDevs(const Guid& classGuid, uint32_t flags,
                        std::unique_ptr<DeviceInfoSet>& set) override;
    Status CreateFile(std::u16string_view path, uint32_t desiredAccess, uint32_t shareMode,
                      uint32_t creationDisposition, uint32_t flagsAndAttributes,
                      std::unique_ptr<Device>& device) override;
    Status CreateEvent(bool manualReset, bool initialState, std::unique_ptr<Event>& event) override;
};

// FormatMessage takes a Status as the id of the message to format.
class Win32Messages : public Messages {
public:
    Status LoadString(uint32_t id, size_t bufferLength, std::u16string& text) override;
    Status FormatMessage(Status messageId, size_t bufferLength, std::u16string& text) override;
};

// CreateLocator uses the class context the caller gives; CreateDateTime always asks for an
// in-process server.
class Win32Wmi : public Wmi {
public:
    HResult CreateLocator(uint32_t context, std::unique_ptr<WbemLocator>& locator) override;
    HResult CreateDateTime(std::unique_ptr<SWbemDateTime>& dateTime) override;
};

// GetSystemTime and GetTickCount return their values directly, without a Status.
class Win32Clock : public Clock {
public:
    Status SystemTimeToTzSpecificLocalTime(const SystemTime& universal, SystemTime& local) override;
    SystemTime GetSystemTime() override;
    uint32_t GetTickCount() override;
    void Sleep(uint32_t milliseconds) override;
};

// CreateDocument hands out documents with external resolution, validation and, where supported,
// DTDs turned off.
class Win32XmlDom : public XmlDom {
public:
    HResult CreateDocument(const Guid& clsid, uint32_t context,
                           std::unique_ptr<XmlDomDocument>& document) override;
    HResult ClassFromProgId(std::u16string_view progId, Guid& clsid) override;
};

// OpenEvent opens an existing named event; CreateMutex first parses sddl into a security
// descriptor and fails with its error if that parse fails.
class Win32SyncObjects : public SyncObjects {
public:
    Status OpenEvent(uint32_t access, bool inheritHandle, std::u16string_view name,
                     std::unique_ptr<NamedEvent>& event) override;
    Status CreateMutex(std::u16string_view sddl, std::u16string_view name, uint32_t access,
                       std::unique_ptr<NamedMutex>& mutex) override;
};

class Win32NtEventLog : public NtEventLog {
public:
    Status RegisterEventSource(std::u16string_view sourceName,
                               std::unique_ptr<EventSource>& source) override;
};

// container is passed by pointer so it may be absent, unlike provider.
class Win32CryptoProvider : public CryptoProvider {
public:
    Status AcquireContext(const std::u16string* container, std::u16string_view provider,
                          uint32_t providerType, uint32_t flags,
                          std::unique_ptr<CryptContext>& context) override;
};

// Owns one instance of each family; services() hands out their addresses, so this object must
// outlive every table taken from it.
class Win32Services {
public:
    Services services();

private:
    Win32Registry registry_;
    Win32DebugOutput debugOutput_;
    Win32Process process_;
    Win32Libraries libraries_;
    Win32Com com_;
    Win32Files files_;
    Win32DeviceIo deviceIo_;
    Win32Messages messages_;
    Win32Wmi wmi_;
    Win32Clock clock_;
    Win32XmlDom xmlDom_;
    Win32SyncObjects syncObjects_;
    Win32NtEventLog ntEventLog_;
    Win32CryptoProvider cryptoProvider_;
    Win32Profile profile_;
    Win32ServiceManager serviceManager_;
};

}  // namespace orbhelm::platform::win32
