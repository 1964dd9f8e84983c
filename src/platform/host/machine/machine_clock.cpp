#include "platform/host/machine/machine_clock.h"

#include "platform/host/machine/json_field.h"

namespace orbhelm::platform::host {

void LoadClockFile(const JsonField& root, MachineClock& clock) {
    root.Object({"utcOffsetMinutes", "comment"});
    if (root.Has("utcOffsetMinutes")) {
        // Time zones of the world lie from UTC-12:00 to UTC+14:00.
        clock.utcOffsetMinutes = static_cast<int32_t>(root["utcOffsetMinutes"].Integer(-720, 840));
    }
}

}  // namespace orbhelm::platform::host
