// The clock of a simulated PC: its time zone, a fixed offset from UTC without daylight saving
// time. clock.json of a machine folder (docs/machine-folder.md).
#pragma once

#include <cstdint>

namespace orbhelm::platform::host {

struct MachineClock {
    int32_t utcOffsetMinutes = 0;   // local time is UTC plus this
    uint32_t tickCountAtStart = 0;  // GetTickCount when the run starts; it counts on from there
};

class JsonField;

void LoadClockFile(const JsonField& root, MachineClock& clock);

}  // namespace orbhelm::platform::host
