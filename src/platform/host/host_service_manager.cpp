/*
 * Opens the simulated service control manager and hands out handles that read and change the
 * MachineService records kept in machine.serviceManager. OpenSCManager checks the fault plan and
 * the manager's configured open error, then returns a database. The database's OpenService
 * confirms the service exists and returns a HostService that keeps only the name, so each call
 * looks the record up again. Start and QueryStatus together move a service from stopped through
 * start-pending to running by counting polls instead of time, and set manager.changed whenever
 * they alter its state.
 */
#include "platform/host/host_service_manager.h"

namespace orbhelm::platform::host {

namespace {

// QUERY_SERVICE_CONFIGW of a 64-bit process: the fixed part, then its strings (load order
// group, dependencies and start name empty).
uint32_t ConfigSize(const MachineService& service) {
    constexpr uint32_t kFixedPart = 64;
    constexpr uint32_t kEmptyStrings = 1 + 2 + 1;
    auto characters = service.imagePath.size() + 1 + service.displayName.size() + 1;
    // Sizes are in UTF-16 code units, hence the doubling, and each string counts one terminator;
    // dependencies, a double-terminated list, takes two. For an imagePath of 10 characters and a
    // displayName of 4, characters is 11 + 5 = 16, plus 4 gives 20, so the result is 64 + 40 = 104
    // bytes.
    return kFixedPart + 2 * (static_cast<uint32_t>(characters) + kEmptyStrings);
}

// A service is found again by its name at every call: a program run meanwhile may have
// removed it.
class HostService : public Service {
public:
    HostService(Machine& machine, std::u16string name)
        : machine_(machine), manager_(machine.serviceManager), name_(std::move(name)) {}

    // Each query of a pending service that does not hang counts as one poll. With
    // startPendingPolls of 3, the first two queries report START_PENDING with checkPoint 1 and 2,
    // and the third switches it to running and resets checkPoint. A hanging service skips the
    // increment and stays pending with checkPoint 0.
    Status QueryStatus(ServiceStatus& status) override {
        if (machine_.faults.Fails("QueryServiceStatus")) {
            return error::kAccessDenied;
        }
        MachineService* service = manager_.Find(name_);
        if (service == nullptr) {
            return error::kInvalidHandle;
        }
        if (service->state == service_state::kStartPending && !service->startHangs &&
            ++service->checkPoint >= service->startPendingPolls) {
            service->state = service_state::kRunning;
            service->checkPoint = 0;
            manager_.changed = true;
        }
        // Status is cleared first so that checkPoint and waitHint stay zero in every state but
        // start-pending.
        status = ServiceStatus{};
        status.currentState = service->state;
        if (service->state == service_state::kStartPending) {
            status.checkPoint = service->checkPoint;
            status.waitHint = service->waitHint;
        }
        return error::kSuccess;
    }

    // bytesNeeded is filled in on the short-buffer path too, so a caller can ask with size zero
    // and retry with the reported size; config is written only on success.
    Status QueryConfig(uint32_t bufferSize, ServiceConfig& config, uint32_t& bytesNeeded) override {
        if (machine_.faults.Fails("QueryServiceConfigW")) {
            return error::kAccessDenied;
        }
        const MachineService* service = manager_.Find(name_);
        if (service == nullptr) {
            return error::kInvalidHandle;
        }
        bytesNeeded = ConfigSize(*service);
        if (bufferSize < bytesNeeded) {
            return error::kInsufficientBuffer;
        }
        config = ServiceConfig{};
        config.binaryPathName = service->imagePath;
        // An empty displayName is reported as the service's name.
        config.displayName = service->displayName.empty() ? service->name : service->displayName;
        return error::kSuccess;
    }

    // Checks run in this order: fault plan, existence, stopped state, then the configured
    // startError. A service that is not stopped therefore reports already-running even if its
    // startError is set.
    Status Start() override {
        if (machine_.faults.Fails("StartServiceW")) {
            return error::kServiceDisabled;
        }
        MachineService* service = manager_.Find(name_);
        if (service == nullptr) {
            return error::kInvalidHandle;
        }
        if (service->state != service_state::kStopped) {
            return error::kServiceAlreadyRunning;
        }
        if (service->startError != error::kSuccess) {
            return service->startError;
        }
        // A service goes straight to running only if it neither hangs nor needs polls; otherwise
        // QueryStatus has to advance it.
        bool pending = service->startHangs || service->startPendingPolls > 0;
        service->state = pending ? service_state::kStartPending : service_state::kRunning;
        // Polling counts from zero again on every start.
        service->checkPoint = 0;
        manager_.changed = true;
        return error::kSuccess;
    }

private:
    Machine& machine_;
    ServiceControlManager& manager_;
    std::u16string name_;
};

class HostServiceDatabase : public ServiceDatabase {
public:
    explicit HostServiceDatabase(Machine& machine) : machine_(machine) {}

    // The access mask is ignored. A name that is missing now fails with service-does-not-exist,
    // while one removed after this point shows up later as an invalid handle.
    Status OpenService(std::u16string_view name, uint32_t,
                       std::unique_ptr<Service>& service) override {
        if (machine_.faults.Fails("OpenServiceW")) {
            return error::kAccessDenied;
        }
        if (machine_.serviceManager.Find(name) == nullptr) {
            return error::kServiceDoesNotExist;
        }
        service = std::make_unique<HostService>(machine_, std::u16string(name));
        return error::kSuccess;
    }

private:
    Machine& machine_;
};

}  // namespace

Status HostServiceManager::OpenSCManager(uint32_t, std::unique_ptr<ServiceDatabase>& database) {
    if (machine_.faults.Fails("OpenSCManagerW")) {
        return error::kAccessDenied;
    }
    // Use is called before openError is checked, so it runs even when the open then fails; a
    // fault-plan failure returns before it.
    machine_.Use(MachineFile::Services);
    if (machine_.serviceManager.openError != error::kSuccess) {
        return machine_.serviceManager.openError;
    }
    database = std::make_unique<HostServiceDatabase>(machine_);
    return error::kSuccess;
}

}  // namespace orbhelm::platform::host
