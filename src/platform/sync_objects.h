// Named synchronisation objects shared with the other programs on the PC: events that they
// create and the program signals, and mutexes that the program and they take in turn.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "common/status.h"

namespace orbhelm::platform {

namespace event_access {
inline constexpr uint32_t kModifyState = 0x0002;  // EVENT_MODIFY_STATE
}  // namespace event_access

namespace mutex_access {
inline constexpr uint32_t kModifyState = 0x0001;      // MUTEX_MODIFY_STATE
inline constexpr uint32_t kSynchronize = 0x00100000;  // SYNCHRONIZE
}  // namespace mutex_access

// An opened named event; the destructor closes the handle.
class NamedEvent {
public:
    virtual ~NamedEvent() = default;
    // SetEvent.
    virtual Status Set() = 0;
};

// An open named mutex; the destructor closes the handle (a mutex still owned is then
// abandoned, as Windows abandons it).
class NamedMutex {
public:
    virtual ~NamedMutex() = default;
    // WaitForSingleObject: wait::kObject0, wait::kAbandoned (owned, its last owner ended
    // without releasing it), wait::kTimeout, or wait::kFailed with `error` set.
    virtual uint32_t Wait(uint32_t milliseconds, Status& error) = 0;
    // ReleaseMutex: ERROR_NOT_OWNER (288) when the caller does not own it.
    virtual Status Release() = 0;
};

// Names are compared exactly, letter case included, as Windows compares object names.
class SyncObjects {
public:
    virtual ~SyncObjects() = default;
    // OpenEventW. ERROR_FILE_NOT_FOUND (2) when no event has the name.
    [[nodiscard]] virtual Status OpenEvent(uint32_t access, bool inheritHandle,
                                           std::u16string_view name,
                                           std::unique_ptr<NamedEvent>& event) = 0;
    // CreateMutexExW, not owned, asking for `access`: a new mutex gets the security of `sddl`
    // (an SDDL security descriptor); a mutex of that name that exists already is opened, and
    // its own security decides.
    [[nodiscard]] virtual Status CreateMutex(std::u16string_view sddl, std::u16string_view name,
                                             uint32_t access,
                                             std::unique_ptr<NamedMutex>& mutex) = 0;
};

}  // namespace orbhelm::platform
