#include "platform/host/host_clock.h"

namespace orbhelm::platform::host {

Status HostClock::SystemTimeToTzSpecificLocalTime(const SystemTime& universal, SystemTime& local) {
    uint64_t fileTime = 0;
    if (!SystemTimeToFileTime(universal, fileTime)) {
        return error::kInvalidParameter;
    }
    int64_t shift = int64_t{machine_.clock.utcOffsetMinutes} * 60 * kFileTimeTicksPerSecond;
    if (!FileTimeToSystemTime(fileTime + static_cast<uint64_t>(shift), local)) {
        return error::kInvalidParameter;
    }
    return error::kSuccess;
}

}  // namespace orbhelm::platform::host
