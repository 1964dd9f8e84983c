/*
 * Looks up, locates and starts a Windows service through the platform's service manager. Each
 * public function opens the service control manager with full access and then the named service,
 * and holds both in unique_ptrs that close them on return. GetServiceFolder reads the service
 * configuration in two calls. It then derives the folder from the image path by the service
 * manager's own rules for unquoted paths. StartServiceAndWait starts the service and polls its
 * status until it leaves START_PENDING or its checkpoint stops moving for too long.
 */
#include "setup/agent_service.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "platform/platform.h"
#include "setup/setup_support.h"
#include "support/trace.h"

namespace orbhelm {

namespace {

using platform::Service;
using platform::ServiceDatabase;

// The pause between two status queries while the service is start-pending.
constexpr uint32_t kPollInterval = 1000;  // milliseconds
// The floor of the stall limit, in milliseconds. A service whose wait hint is 5000 is still given
// 30000 without checkpoint movement.
constexpr uint32_t kLeastWaitForProgress = 30000;

// Hands back both the manager database and the service, so the caller's unique_ptrs keep them open
// together and close them when it returns. A failure to open the manager is returned before any
// service is opened.
Status OpenService(const std::u16string& name, uint32_t access,
                   std::unique_ptr<ServiceDatabase>& database, std::unique_ptr<Service>& service) {
    Status status = platform::serviceManager().OpenSCManager(
        platform::service_access::kManagerAllAccess, database);
    if (status != error::kSuccess) {
        return status;
    }
    return database->OpenService(name, access, service);
}

// Polls the status while the service starts; false when its checkpoint stops moving.
bool WaitWhileStartPending(Service& service) {
    platform::ServiceStatus status;
    if (service.QueryStatus(status) != error::kSuccess) {
        // A status that cannot be read at all is not reported as a stall, so the caller counts the
        // start as done.
        return true;
    }
    uint32_t checkPoint = status.checkPoint;
    uint32_t lastProgress = platform::clock().GetTickCount();
    while (status.currentState == platform::service_state::kStartPending) {
        uint32_t now = platform::clock().GetTickCount();
        // The stall clock restarts each time the checkpoint moves. The limit is the larger of the
        // wait hint and 30 s: with a hint of 60000 the wait fails after 60 s without progress.
        // Unsigned subtraction keeps the elapsed time right across a wrap of the tick count.
        if (status.checkPoint != checkPoint) {
            checkPoint = status.checkPoint;
            lastProgress = now;
        } else if (now - lastProgress >= std::max(status.waitHint, kLeastWaitForProgress)) {
            return false;
        }
        platform::clock().Sleep(kPollInterval);
        // A query that fails mid-wait ends the loop with true, as does any state other than
        // START_PENDING.
        if (service.QueryStatus(status) != error::kSuccess) {
            break;
        }
    }
    return true;
}

bool IsFile(const std::u16string& path) {
    uint32_t attributes = 0;
    return platform::files().GetFileAttributes(path, attributes) == error::kSuccess &&
           (attributes & platform::file_attribute::kDirectory) == 0;
}

// The program of an image path as the service manager starts it: a quoted first word as it
// stands; unquoted, the shortest text ending at a blank or at the end that names an existing
// file (".exe" implied for a name without an extension), or the first word when none does.
std::u16string_view ServiceProgram(std::u16string_view imagePath) {
    if (imagePath.starts_with(u'"')) {
        return SplitCommand(imagePath).program;
    }
    // Tries each prefix that ends at a blank, then the whole path. For C:\Program
    // Files\Agent\agent.exe -service the first candidate, C:\Program, has no extension after its
    // last backslash, so C:\Program.exe is also tried. Failing both, the next candidate, ending at
    // agent.exe, is returned.
    for (size_t end = imagePath.find(u' '); true; end = imagePath.find(u' ', end + 1)) {
        std::u16string candidate(imagePath.substr(0, end));
        // With no backslash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole
        // candidate is searched for a dot.
        bool hasExtension =
            candidate.find(u'.', candidate.find_last_of(u'\\') + 1) != std::u16string::npos;
        if (IsFile(candidate) || (!hasExtension && IsFile(candidate + u".exe"))) {
            return imagePath.substr(0, end);
        }
        // No candidate named a file, so the first word is used.
        if (end == std::u16string_view::npos) {
            return SplitCommand(imagePath).program;
        }
    }
}

}  // namespace

Status ServiceExists(const std::u16string& name) {
    std::unique_ptr<ServiceDatabase> database;
    std::unique_ptr<Service> service;
    Status status = OpenService(name, platform::service_access::kQueryStatus, database, service);
    // The service is opened only to prove that it exists, and its handle closes on return.
    return status == error::kSuccess ? kServiceAlreadyExists : status;
}

std::u16string GetServiceFolder(const std::u16string& name) {
    std::unique_ptr<ServiceDatabase> database;
    std::unique_ptr<Service> service;
    if (OpenService(name, platform::service_access::kQueryConfig, database, service) !=
        error::kSuccess) {
        return {};
    }
    platform::ServiceConfig config;
    uint32_t bytesNeeded = 0;
    // The first query passes no buffer and must fail with ERROR_INSUFFICIENT_BUFFER to learn the
    // size. Any other answer, a failing second query, or a path that does not fit kFolderSize
    // gives an empty folder.
    if (service->QueryConfig(0, config, bytesNeeded) != error::kInsufficientBuffer ||
        service->QueryConfig(bytesNeeded, config, bytesNeeded) != error::kSuccess ||
        !FitsBuffer(u"Service image path", config.binaryPathName, kFolderSize)) {
        return {};
    }
    std::u16string_view program = ServiceProgram(config.binaryPathName);
    size_t lastBackslash = program.find_last_of(u'\\');
    if (lastBackslash == std::u16string_view::npos) {
        return {};
    }
    std::u16string_view folder = program.substr(0, lastBackslash);
    // Doubled separators before the program name are dropped so that exactly one backslash ends
    // the result: C:\Agent\\agent.exe still gives C:\Agent\.
    while (!folder.empty() && folder.back() == u'\\') {
        folder.remove_suffix(1);
    }
    return std::u16string(folder) + u"\\";
}

bool StartServiceAndWait(const std::u16string& name, Status* failure) {
    Trace(kTraceProgress, u"Starting service: %s", name);
    std::unique_ptr<ServiceDatabase> database;
    Status status = platform::serviceManager().OpenSCManager(
        platform::service_access::kManagerAllAccess, database);
    if (status == error::kSuccess) {
        Trace(kTraceProgress, u"SCManager is OK");
        std::unique_ptr<Service> service;
        status = database->OpenService(name, platform::service_access::kAllAccess, service);
        if (status == error::kSuccess) {
            Trace(kTraceProgress, u"OpenService is OK");
            status = service->Start();
            if (status == error::kSuccess) {
                Trace(kTraceProgress, u"StartService is OK ,check the status");
                if (!WaitWhileStartPending(*service)) {
                    status = error::kServiceRequestTimeout;
                }
            } else {
                Trace(kTraceProgress, u"StartService is fail!");
                // ERROR_SERVICE_ALREADY_RUNNING is turned into success without any wait.
                if (status == error::kServiceAlreadyRunning) {
                    Trace(kTraceProgress, u"Service already running");
                    status = error::kSuccess;
                } else {
                    Trace(kTraceProgress, u"Service error code: %d", static_cast<int16_t>(status));
                }
            }
        }
    }
    // Every outcome, including a failure to open the manager or the service, is stored when the
    // caller asks for it.
    if (failure != nullptr) {
        *failure = status;
    }
    return status == error::kSuccess;
}

}  // namespace orbhelm
