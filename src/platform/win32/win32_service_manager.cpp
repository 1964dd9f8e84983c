/*
 * Wraps the service control manager in owning objects. OpenSCManager yields a ServiceDatabase, its
 * OpenService yields a Service, and each keeps its SC_HANDLE in a ServiceHandle that closes it on
 * destruction. Every failure returns LastError() and leaves the caller's out parameter as it was,
 * so a pointer is set only for a handle that opened.
 */
#include <vector>

#include "platform/win32/wide.h"
#include "platform/win32/win32_services.h"
#include "platform/win32/windows_api.h"

namespace orbhelm::platform::win32 {

namespace {

// A handle of the service control manager, closed with the object.
class ServiceHandle {
public:
    explicit ServiceHandle(SC_HANDLE handle) : handle_(handle) {}
    ~ServiceHandle() { CloseServiceHandle(handle_); }
    ServiceHandle(const ServiceHandle&) = delete;
    ServiceHandle& operator=(const ServiceHandle&) = delete;

    SC_HANDLE get() const { return handle_; }

private:
    SC_HANDLE handle_;
};

class Win32Service : public Service {
public:
    explicit Win32Service(SC_HANDLE handle) : handle_(handle) {}

    // Copies the seven SERVICE_STATUS fields, in declared order, into the aggregate; on failure
    // status is not written.
    Status QueryStatus(ServiceStatus& status) override {
        SERVICE_STATUS raw{};
        if (!QueryServiceStatus(handle_.get(), &raw)) {
            return LastError();
        }
        status = {raw.dwServiceType,
                  raw.dwCurrentState,
                  raw.dwControlsAccepted,
                  raw.dwWin32ExitCode,
                  raw.dwServiceSpecificExitCode,
                  raw.dwCheckPoint,
                  raw.dwWaitHint};
        return error::kSuccess;
    }

    // bufferSize is rounded up to whole uint64_t elements plus one spare: 100 bytes give (100 + 7)
    // / 8 + 1 = 14 elements, 112 bytes, more than the API is told it may use.
    Status QueryConfig(uint32_t bufferSize, ServiceConfig& config, uint32_t& bytesNeeded) override {
        // QUERY_SERVICE_CONFIGW holds pointers: the buffer is aligned for them.
        std::vector<uint64_t> buffer((bufferSize + sizeof(uint64_t) - 1) / sizeof(uint64_t) + 1);
        auto* raw = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
        DWORD needed = 0;
        // With bufferSize 0 no buffer is passed, so the call fails and needed reports the size,
        // letting a caller ask once for the size and again with it.
        if (!QueryServiceConfigW(handle_.get(), bufferSize == 0 ? nullptr : raw, bufferSize,
                                 &needed)) {
            bytesNeeded = needed;
            return LastError();
        }
        config.serviceType = raw->dwServiceType;
        config.startType = raw->dwStartType;
        // Both strings point into buffer, so they are copied out before the vector is freed at
        // return.
        config.binaryPathName = FromWide(raw->lpBinaryPathName);
        config.displayName = FromWide(raw->lpDisplayName);
        return error::kSuccess;
    }

    Status Start() override {
        // Starts the service with no arguments.
        return StartServiceW(handle_.get(), 0, nullptr) ? error::kSuccess : LastError();
    }

private:
    ServiceHandle handle_;
};

class Win32ServiceDatabase : public ServiceDatabase {
public:
    explicit Win32ServiceDatabase(SC_HANDLE handle) : handle_(handle) {}

    Status OpenService(std::u16string_view name, uint32_t access,
                       std::unique_ptr<Service>& service) override {
        std::u16string serviceName(name);
        SC_HANDLE opened = OpenServiceW(handle_.get(), Wide(serviceName), access);
        if (opened == nullptr) {
            return LastError();
        }
        service = std::make_unique<Win32Service>(opened);
        return error::kSuccess;
    }

private:
    ServiceHandle handle_;
};

}  // namespace

Status Win32ServiceManager::OpenSCManager(uint32_t access,
                                          std::unique_ptr<ServiceDatabase>& database) {
    SC_HANDLE opened = OpenSCManagerW(nullptr, nullptr, access);
    if (opened == nullptr) {
        return LastError();
    }
    database = std::make_unique<Win32ServiceDatabase>(opened);
    return error::kSuccess;
}

}  // namespace orbhelm::platform::win32
