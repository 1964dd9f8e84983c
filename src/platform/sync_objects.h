// Named synchronisation objects that other programs on the PC create and the program signals.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "common/status.h"

namespace orbhelm::platform {

namespace event_access {
inline constexpr uint32_t kModifyState = 0x0002;  // EVENT_MODIFY_STATE
}  // namespace event_access

// An opened named event; the destructor closes the handle.
class NamedEvent {
public:
    virtual ~NamedEvent() = default;
    // SetEvent.
    virtual Status Set() = 0;
};

class SyncObjects {
public:
    virtual ~SyncObjects() = default;
    // OpenEventW. ERROR_FILE_NOT_FOUND (2) when no event has the name (names are compared
    // exactly, letter case included).
    virtual Status OpenEvent(uint32_t access, bool inheritHandle, std::u16string_view name,
                             std::unique_ptr<NamedEvent>& event) = 0;
};

}  // namespace orbhelm::platform
