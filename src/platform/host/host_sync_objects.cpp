/*
 * Gives the program handles onto the named events and mutexes recorded in machine.namedObjects.
 * OpenEvent only finds events already listed there, while CreateMutex opens or adds a mutex keyed
 * by its name. Each handle holds a reference to its record, so the record must outlive the handle,
 * and each checks its own access mask on every call. Mutex handles count their own acquisitions
 * and take them back from the shared ownedByProgram count when destroyed.
 */
#include "platform/host/host_sync_objects.h"

namespace orbhelm::platform::host {

namespace {

class HostNamedEvent : public NamedEvent {
public:
    HostNamedEvent(Machine& machine, NamedEventFact& event, uint32_t access)
        : machine_(machine), event_(event), access_(access) {}

    Status Set() override {
        if (machine_.faults.Fails("SetEvent")) {
            return error::kInvalidHandle;
        }
        // The access check comes after the fault plan, so a planned fault wins over a missing
        // right.
        if ((access_ & event_access::kModifyState) == 0) {
            return error::kAccessDenied;
        }
        // Every set is counted, even when the event is already signalled.
        event_.signalled = true;
        ++event_.timesSet;
        // Mutex Wait and Release below never set namedObjects.changed; only event sets do.
        machine_.namedObjects.changed = true;
        return error::kSuccess;
    }

private:
    Machine& machine_;
    NamedEventFact& event_;
    uint32_t access_;
};

class HostNamedMutex : public NamedMutex {
public:
    HostNamedMutex(FaultPlan& faults, NamedMutexFact& fact, uint32_t access)
        : faults_(faults), fact_(fact), access_(access) {}
    // Closing the last handle of an owned mutex abandons it.
    ~HostNamedMutex() override { fact_.ownedByProgram -= owned_; }
    HostNamedMutex(const HostNamedMutex&) = delete;
    HostNamedMutex& operator=(const HostNamedMutex&) = delete;

    // Recursive like a Windows mutex: each successful wait adds one to this handle's owned_ and to
    // the shared ownedByProgram, so two waits need two releases. The timeout argument is ignored.
    uint32_t Wait(uint32_t /*milliseconds*/, Status& error) override {
        if (faults_.Fails("WaitForSingleObject")) {
            error = error::kInvalidHandle;
            return wait::kFailed;
        }
        if ((access_ & mutex_access::kSynchronize) == 0) {
            error = error::kAccessDenied;
            return wait::kFailed;
        }
        if (fact_.heldByAnotherProgram) {
            return wait::kTimeout;  // no real time passes
        }
        ++owned_;
        ++fact_.ownedByProgram;
        return wait::kObject0;
    }

    Status Release() override {
        if (faults_.Fails("ReleaseMutex")) {
            return error::kNotOwner;
        }
        if ((access_ & mutex_access::kModifyState) == 0) {
            return error::kAccessDenied;
        }
        // Release only undoes waits made through this same handle; ownership gained through
        // another handle to the same mutex still gives kNotOwner here.
        if (owned_ == 0) {
            return error::kNotOwner;
        }
        --owned_;
        --fact_.ownedByProgram;
        return error::kSuccess;
    }

private:
    FaultPlan& faults_;
    NamedMutexFact& fact_;
    uint32_t access_;
    uint32_t owned_ = 0;
};

}  // namespace

Status HostSyncObjects::OpenEvent(uint32_t access, bool /*inheritHandle*/, std::u16string_view name,
                                  std::unique_ptr<NamedEvent>& event) {
    if (machine_.faults.Fails("OpenEventW")) {
        return error::kAccessDenied;
    }
    machine_.Use(MachineFile::NamedObjects);
    // Names are compared by plain string equality. A missing event gives kFileNotFound and is
    // never created.
    for (NamedEventFact& candidate : machine_.namedObjects.events) {
        if (candidate.name == name) {
            event = std::make_unique<HostNamedEvent>(machine_, candidate, access);
            return error::kSuccess;
        }
    }
    return error::kFileNotFound;
}

Status HostSyncObjects::CreateMutex(std::u16string_view sddl, std::u16string_view name,
                                    uint32_t access, std::unique_ptr<NamedMutex>& mutex) {
    if (machine_.faults.Fails("CreateMutexExW")) {
        return error::kAccessDenied;
    }
    machine_.Use(MachineFile::NamedObjects);
    // try_emplace adds a default record only for a new name. An existing mutex keeps its first
    // sddl and its ownedByProgram count, and a new handle is returned with success in both cases.
    auto [fact, created] = machine_.namedObjects.mutexes.try_emplace(std::u16string(name));
    if (created) {
        fact->second.sddl = sddl;
    }
    mutex = std::make_unique<HostNamedMutex>(machine_.faults, fact->second, access);
    return error::kSuccess;
}

}  // namespace orbhelm::platform::host
