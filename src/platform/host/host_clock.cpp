/*
 * Gives the simulated PC's clock a fixed UTC offset from the machine and a tick count that starts
 * at the machine's value.
 */
#include "platform/host/host_clock.h"

#include <chrono>
#include <ctime>

namespace orbhelm::platform::host {

Status HostClock::SystemTimeToTzSpecificLocalTime(const SystemTime& universal, SystemTime& local) {
    if (machine_.faults.Fails("SystemTimeToTzSpecificLocalTime")) {
        return error::kInvalidParameter;
    }
    machine_.Use(MachineFile::Clock);
    uint64_t fileTime = 0;
    if (!SystemTimeToFileTime(universal, fileTime)) {
        return error::kInvalidParameter;
    }
    // An offset of 60 minutes shifts by 3600 seconds of file-time ticks; a negative offset wraps
    // in the unsigned addition, which moves the time back.
    int64_t shift = int64_t{machine_.clock.utcOffsetMinutes} * 60 * kFileTimeTicksPerSecond;
    if (!FileTimeToSystemTime(fileTime + static_cast<uint64_t>(shift), local)) {
        return error::kInvalidParameter;
    }
    return error::kSuccess;
}

SystemTime HostClock::GetSystemTime() {
    auto now = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    // The date and time are the host's real UTC now; the day of the week comes from tm_wday.
    gmtime_r(&seconds, &utc);
    auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    return {static_cast<uint16_t>(utc.tm_year + 1900), static_cast<uint16_t>(utc.tm_mon + 1),
            static_cast<uint16_t>(utc.tm_wday),        static_cast<uint16_t>(utc.tm_mday),
            static_cast<uint16_t>(utc.tm_hour),        static_cast<uint16_t>(utc.tm_min),
            static_cast<uint16_t>(utc.tm_sec),         static_cast<uint16_t>(milliseconds)};
}

uint32_t HostClock::GetTickCount() {
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started_);
    machine_.Use(MachineFile::Clock);
    // The sum is 32-bit and wraps as the Windows tick count does.
    return machine_.clock.tickCountAtStart + slept_ + static_cast<uint32_t>(elapsed.count());
}

void HostClock::Sleep(uint32_t milliseconds) { slept_ += milliseconds; }

}  // namespace orbhelm::platform::host
