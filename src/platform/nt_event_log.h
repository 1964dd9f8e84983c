// The Windows event log: event sources registered on the local computer, events reported
// through them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/status.h"

namespace orbhelm::platform {

namespace event_type {
inline constexpr uint16_t kError = 0x0001;        // EVENTLOG_ERROR_TYPE
inline constexpr uint16_t kWarning = 0x0002;      // EVENTLOG_WARNING_TYPE
inline constexpr uint16_t kInformation = 0x0004;  // EVENTLOG_INFORMATION_TYPE
}  // namespace event_type

// A registered event source; the destructor deregisters it (DeregisterEventSource).
class EventSource {
public:
    virtual ~EventSource() = default;
    // ReportEventW without a user id and without binary data.
    virtual Status Report(uint16_t type, uint16_t category, uint32_t eventId,
                          std::span<const std::u16string> strings) = 0;
};

class NtEventLog {
public:
    virtual ~NtEventLog() = default;
    // RegisterEventSourceW on the local computer.
    [[nodiscard]] virtual Status RegisterEventSource(std::u16string_view sourceName,
                                                     std::unique_ptr<EventSource>& source) = 0;
};

}  // namespace orbhelm::platform
