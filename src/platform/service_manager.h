// The service control manager: the subset the setup modes use to find, inspect and start a
// service. Handles close with their objects (CloseServiceHandle).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/status.h"

namespace orbhelm::platform {

namespace service_access {
inline constexpr uint32_t kManagerAllAccess = 0xF003F;  // SC_MANAGER_ALL_ACCESS
inline constexpr uint32_t kQueryConfig = 0x0001;        // SERVICE_QUERY_CONFIG
inline constexpr uint32_t kQueryStatus = 0x0004;        // SERVICE_QUERY_STATUS
inline constexpr uint32_t kAllAccess = 0xF01FF;         // SERVICE_ALL_ACCESS
}  // namespace service_access

namespace service_state {
inline constexpr uint32_t kStopped = 1;
inline constexpr uint32_t kStartPending = 2;
inline constexpr uint32_t kStopPending = 3;
inline constexpr uint32_t kRunning = 4;
}  // namespace service_state

// SERVICE_STATUS.
struct ServiceStatus {
    uint32_t serviceType = 0x10;  // SERVICE_WIN32_OWN_PROCESS
    uint32_t currentState = service_state::kStopped;
    uint32_t controlsAccepted = 0;
    uint32_t win32ExitCode = 0;
    uint32_t serviceSpecificExitCode = 0;
    uint32_t checkPoint = 0;
    uint32_t waitHint = 0;  // milliseconds
};

// QUERY_SERVICE_CONFIGW, the fields the program reads.
struct ServiceConfig {
    uint32_t serviceType = 0x10;
    uint32_t startType = 2;  // SERVICE_AUTO_START
    std::u16string binaryPathName;
    std::u16string displayName;
};

// An open service.
class Service {
public:
    virtual ~Service() = default;
    [[nodiscard]] virtual Status QueryStatus(ServiceStatus& status) = 0;
    // QueryServiceConfigW into a buffer of `bufferSize` bytes: ERROR_INSUFFICIENT_BUFFER (122)
    // with the bytes needed when it is smaller.
    [[nodiscard]] virtual Status QueryConfig(uint32_t bufferSize, ServiceConfig& config,
                                             uint32_t& bytesNeeded) = 0;
    // StartServiceW without arguments: ERROR_SERVICE_ALREADY_RUNNING (1056) when it runs.
    [[nodiscard]] virtual Status Start() = 0;
};

// An open service control manager database.
class ServiceDatabase {
public:
    virtual ~ServiceDatabase() = default;
    // OpenServiceW: ERROR_SERVICE_DOES_NOT_EXIST (1060) when no service has that name.
    [[nodiscard]] virtual Status OpenService(std::u16string_view name, uint32_t access,
                                             std::unique_ptr<Service>& service) = 0;
};

class ServiceManager {
public:
    virtual ~ServiceManager() = default;
    // OpenSCManagerW of the local machine's active database.
    [[nodiscard]] virtual Status OpenSCManager(uint32_t access,
                                               std::unique_ptr<ServiceDatabase>& database) = 0;
};

}  // namespace orbhelm::platform
