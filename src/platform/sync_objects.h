// Named synchronisation objects shared with the other programs on the PC.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "common/status.h"

namespace orbhelm::platform {

namespace mutex_access {
inline constexpr uint32_t kModifyState = 0x0001;      // MUTEX_MODIFY_STATE
inline constexpr uint32_t kSynchronize = 0x00100000;  // SYNCHRONIZE
}  // namespace mutex_access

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

class SyncObjects {
public:
    virtual ~SyncObjects() = default;
    // CreateMutexExW, not owned, asking for `access`: a new mutex gets the security of `sddl`
    // (an SDDL security descriptor); a mutex of that name that exists already is opened, and
    // its own security decides.
    virtual Status CreateMutex(std::u16string_view sddl, std::u16string_view name, uint32_t access,
                               std::unique_ptr<NamedMutex>& mutex) = 0;
};

}  // namespace orbhelm::platform
