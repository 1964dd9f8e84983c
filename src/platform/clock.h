// Time: conversions with the time-zone settings of the PC.
#pragma once

#include "common/date_time.h"
#include "common/status.h"

namespace orbhelm::platform {

class Clock {
public:
    virtual ~Clock() = default;
    // SystemTimeToTzSpecificLocalTime with the current time zone.
    [[nodiscard]] virtual Status SystemTimeToTzSpecificLocalTime(const SystemTime& universal,
                                                                 SystemTime& local) = 0;
    // GetSystemTime: now, in UTC.
    virtual SystemTime GetSystemTime() = 0;
    // GetTickCount: milliseconds since the PC started, wrapping after 49.7 days.
    virtual uint32_t GetTickCount() = 0;
    // Sleep: the calling thread waits this long.
    virtual void Sleep(uint32_t milliseconds) = 0;
};

}  // namespace orbhelm::platform
