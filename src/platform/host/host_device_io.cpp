/*
 * Imitates device enumeration and overlapped I/O for the management engine's interface.
 * GetClassDevs lists the machine's interfaces when the driver is installed, and CreateFile opens
 * one of them by path as a HostDevice, which passes every request to a HeciDriver. Requests follow
 * the overlapped model: the result lands in the caller's Overlapped, and the event it names is
 * set. Requests the driver holds stay in a pending list until cancelled or until the handle is
 * closed. Any wait that nothing could ever end aborts the run, since no other thread completes
 * requests.
 */
#include "platform/host/host_device_io.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/text.h"
#include "platform/host/heci_driver.h"

namespace orbhelm::platform::host {

namespace {

constexpr uint32_t kInterfaceActive = 0x1;  // SPINT_ACTIVE
// The NTSTATUS that marks a request still in progress.
constexpr uintptr_t kStatusPending = 0x103;

// OVERLAPPED.Internal holds an NTSTATUS; a Windows error travels as NTSTATUS_FROM_WIN32.
uintptr_t NtStatusOf(Status error) {
    // Error 5 becomes 0xC0070005; only the low 16 bits of the error code are kept.
    return error == error::kSuccess ? 0 : (0xC0070000u | (ToCode(error) & 0xFFFF));
}
Status ErrorOf(uintptr_t ntStatus) {
    // Takes the low 16 bits back, so 0xC0070005 gives error 5.
    return ntStatus == 0 ? error::kSuccess : static_cast<Status>(ntStatus & 0xFFFF);
}

// Aborts instead of blocking, since nothing in this process would ever finish the wait.
[[noreturn]] void WouldHang(const char* what) {
    std::fprintf(stderr, "orbhelm: %s: the program would wait here forever\n", what);
    std::abort();
}

class HostEvent : public Event {
public:
    HostEvent(bool manualReset, bool signalled)
        : manualReset_(manualReset), signalled_(signalled) {}

    // Never waits in real time: an unsignalled event with a finite limit times out at once.
    uint32_t Wait(uint32_t milliseconds, Status&) override {
        if (signalled_) {
            // An auto-reset event clears on the wait that sees it set; a manual-reset event stays
            // set.
            signalled_ = manualReset_;
            return wait::kObject0;
        }
        if (milliseconds == wait::kInfinite) {
            WouldHang("WaitForSingleObject without a time limit on an event nothing will set");
        }
        return wait::kTimeout;
    }

    // The handle is the object itself, which EventOf casts back.
    void* handle() override { return this; }

    void Set() { signalled_ = true; }
    void Reset() { signalled_ = false; }

private:
    bool manualReset_;
    bool signalled_;
};

// Overlapped.event must be null or a handle from CreateEvent, since it is cast back without a
// check.
HostEvent* EventOf(const Overlapped& overlapped) {
    return static_cast<HostEvent*>(overlapped.event);
}

class HostDeviceInfoSet : public DeviceInfoSet {
public:
    HostDeviceInfoSet(FaultPlan& faults, std::vector<HeciInterface> interfaces)
        : faults_(faults), interfaces_(std::move(interfaces)) {}

    Status EnumDeviceInterfaces(const Guid& interfaceClassGuid, uint32_t index,
                                DeviceInterfaceData& data) override {
        if (faults_.Fails("SetupDiEnumDeviceInterfaces")) {
            return error::kNotEnoughMemory;
        }
        if (!(interfaceClassGuid == kHeciInterfaceClass) || index >= interfaces_.size()) {
            return error::kNoMoreItems;
        }
        // The last field holds index + 1, so zero marks data this set never filled.
        data = {kHeciInterfaceClass, kInterfaceActive, index + 1u};
        return error::kSuccess;
    }

    Status GetDeviceInterfaceDetail(const DeviceInterfaceData& data, void* detail,
                                    uint32_t detailSize, uint32_t* requiredSize) override {
        if (faults_.Fails("SetupDiGetDeviceInterfaceDetailW")) {
            return error::kNotEnoughMemory;
        }
        if (data.reserved == 0 || data.reserved > interfaces_.size()) {
            return error::kInvalidParameter;
        }
        const HeciInterface& entry = interfaces_[data.reserved - 1];
        if (entry.detailError != error::kSuccess) {
            return entry.detailError;
        }
        // A path of 10 characters needs the path offset plus 22 bytes, counting the terminating
        // NUL.
        auto needed = static_cast<uint32_t>(kDeviceInterfaceDetailPathOffset +
                                            (entry.path.size() + 1) * sizeof(char16_t));
        // The size query: no buffer and a zero size give the needed size with
        // ERROR_INSUFFICIENT_BUFFER.
        if (detail == nullptr) {
            if (detailSize != 0) {
                return error::kInvalidUserBuffer;
            }
            if (requiredSize != nullptr) {
                *requiredSize = needed;
            }
            return error::kInsufficientBuffer;
        }
        uint32_t sizeField = 0;
        if (detailSize >= sizeof sizeField) {
            std::memcpy(&sizeField, detail, sizeof sizeField);
        }
        // The first word must hold the header's size, as the caller sets it before the call.
        if (sizeField != kDeviceInterfaceDetailHeaderSize) {
            return error::kInvalidUserBuffer;
        }
        if (detailSize < needed) {
            if (requiredSize != nullptr) {
                *requiredSize = needed;
            }
            return error::kInsufficientBuffer;
        }
        auto* path = static_cast<uint8_t*>(detail) + kDeviceInterfaceDetailPathOffset;
        std::memcpy(path, entry.path.c_str(), (entry.path.size() + 1) * sizeof(char16_t));
        if (requiredSize != nullptr) {
            *requiredSize = needed;
        }
        return error::kSuccess;
    }

private:
    FaultPlan& faults_;
    std::vector<HeciInterface> interfaces_;
};

class HostDevice : public Device {
public:
    // The opening number is passed on to the driver.
    HostDevice(FaultPlan& faults, ManagementEngine& engine, uint32_t opening)
        : faults_(faults), activity_(engine.activity), driver_(engine, opening) {}

    // Closing the handle cancels what is still in progress, as Windows does.
    ~HostDevice() override {
        // The caller's Overlapped structures must still be alive when the handle closes, since
        // each is written here.
        for (Overlapped* overlapped : pending_) {
            Finish(*overlapped, error::kOperationAborted, 0);
            --activity_.pending;
            ++activity_.closedPending;
        }
        --activity_.openHandles;
    }
    HostDevice(const HostDevice&) = delete;
    HostDevice& operator=(const HostDevice&) = delete;

    Status DeviceIoControl(uint32_t controlCode, const void* input, uint32_t inputSize,
                           void* output, uint32_t outputSize, Overlapped& overlapped) override {
        if (faults_.Fails("DeviceIoControl")) {
            return error::kGenFailure;
        }
        // A null buffer becomes an empty span whatever size comes with it.
        std::span<const uint8_t> in(static_cast<const uint8_t*>(input), input ? inputSize : 0);
        std::span<uint8_t> out(static_cast<uint8_t*>(output), output ? outputSize : 0);
        return Issue(overlapped, driver_.Control(controlCode, in, out));
    }

    Status ReadFile(void* buffer, uint32_t size, Overlapped& overlapped) override {
        if (faults_.Fails("ReadFile")) {
            return error::kGenFailure;
        }
        return Issue(overlapped, driver_.Read({static_cast<uint8_t*>(buffer), size}));
    }

    Status WriteFile(const void* buffer, uint32_t size, Overlapped& overlapped) override {
        if (faults_.Fails("WriteFile")) {
            return error::kGenFailure;
        }
        return Issue(overlapped, driver_.Write({static_cast<const uint8_t*>(buffer), size}));
    }

    Status GetOverlappedResult(Overlapped& overlapped, uint32_t& bytesTransferred,
                               bool wait) override {
        // A request still pending either aborts the run when asked to wait, or reports
        // ERROR_IO_INCOMPLETE.
        if (IsPending(overlapped)) {
            if (wait) {
                WouldHang("GetOverlappedResult waiting for a request that never completes");
            }
            return error::kIoIncomplete;
        }
        // Counted only once the request is done: the driver may still fail it then.
        if (faults_.Fails("GetOverlappedResult")) {
            return error::kGenFailure;
        }
        bytesTransferred = static_cast<uint32_t>(overlapped.internalHigh);
        // Internal holds the NTSTATUS that Finish stored; ErrorOf turns it back into an error.
        return ErrorOf(overlapped.internal);
    }

    Status CancelIoEx(Overlapped& overlapped) override {
        if (!IsPending(overlapped)) {
            return error::kNotFound;
        }
        // The pending check above ensures find returns a real entry to erase.
        pending_.erase(std::find(pending_.begin(), pending_.end(), &overlapped));
        --activity_.pending;
        ++activity_.cancelled;
        Finish(overlapped, error::kOperationAborted, 0);
        return error::kSuccess;
    }

private:
    // The driver pends every request it accepts: a request done at once completes before
    // the caller sees ERROR_IO_PENDING.
    Status Issue(Overlapped& overlapped, const DriverOutcome& outcome) {
        if (HostEvent* event = EventOf(overlapped)) {
            // The event is reset before the outcome is known, so it is set only when the request
            // finishes.
            event->Reset();
        }
        switch (outcome.kind) {
            case DriverOutcome::Kind::FailedAtOnce:
                // A request failed at once leaves the Overlapped untouched and its event reset.
                return outcome.error;
            case DriverOutcome::Kind::Pending:
                overlapped.internal = kStatusPending;
                overlapped.internalHigh = 0;
                pending_.push_back(&overlapped);
                ++activity_.pending;
                return error::kIoPending;
            case DriverOutcome::Kind::Completed:
                break;
        }
        Finish(overlapped, outcome.error, outcome.bytes);
        // A request done at once still answers ERROR_IO_PENDING, with its result already in the
        // Overlapped and its event set.
        return error::kIoPending;
    }

    static void Finish(Overlapped& overlapped, Status error, uint32_t bytes) {
        overlapped.internal = NtStatusOf(error);
        overlapped.internalHigh = bytes;
        if (HostEvent* event = EventOf(overlapped)) {
            event->Set();
        }
    }

    bool IsPending(const Overlapped& overlapped) const {
        return std::find(pending_.begin(), pending_.end(), &overlapped) != pending_.end();
    }

    FaultPlan& faults_;
    HeciActivity& activity_;
    HeciDriver driver_;
    std::vector<Overlapped*> pending_;
};

}  // namespace

Status HostDeviceIo::GetClassDevs(const Guid& classGuid, uint32_t flags,
                                  std::unique_ptr<DeviceInfoSet>& set) {
    if (machine_.faults.Fails("SetupDiGetClassDevsW")) {
        return error::kNotEnoughMemory;
    }
    machine_.Use(MachineFile::Heci);
    const ManagementEngine& engine = machine_.managementEngine;
    // The set is made even when nothing matches; it is empty unless the driver is installed, the
    // class matches and interfaces are asked for.
    bool listed = engine.driverInstalled && classGuid == kHeciInterfaceClass &&
                  (flags & device_set_flags::kDeviceInterface) != 0;
    set = std::make_unique<HostDeviceInfoSet>(
        machine_.faults, listed ? engine.interfaces : std::vector<HeciInterface>());
    return error::kSuccess;
}

Status HostDeviceIo::CreateFile(std::u16string_view path, uint32_t, uint32_t, uint32_t, uint32_t,
                                std::unique_ptr<Device>& device) {
    if (machine_.faults.Fails("CreateFileW")) {
        return error::kAccessDenied;
    }
    machine_.Use(MachineFile::Heci);
    ManagementEngine& engine = machine_.managementEngine;
    if (!engine.driverInstalled) {
        return error::kFileNotFound;
    }
    for (const HeciInterface& entry : engine.interfaces) {
        // Paths match without regard to case, and the first matching interface decides.
        if (EqualsIgnoreCase(entry.path, path)) {
            if (entry.openError != error::kSuccess) {
                return entry.openError;
            }
            // The open handle count is raised here and lowered again in the HostDevice destructor.
            ++engine.activity.openHandles;
            device =
                std::make_unique<HostDevice>(machine_.faults, engine, ++engine.activity.openings);
            return error::kSuccess;
        }
    }
    return error::kFileNotFound;
}

Status HostDeviceIo::CreateEvent(bool manualReset, bool initialState,
                                 std::unique_ptr<Event>& event) {
    if (machine_.faults.Fails("CreateEventW")) {
        return error::kNotEnoughMemory;
    }
    // The initial state decides whether the first wait succeeds.
    event = std::make_unique<HostEvent>(manualReset, initialState);
    return error::kSuccess;
}

}  // namespace orbhelm::platform::host
