// Named objects that other programs of a simulated PC hold open, such as the management
// agent's event. A machine folder keeps them in named-objects.json; the state the program
// leaves them in is written back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orbhelm::platform::host {

struct NamedEventFact {
    std::u16string name;  // compared exactly, as Windows compares object names
    bool signalled = false;
    uint32_t timesSet = 0;  // SetEvent calls of the run
};

struct NamedObjects {
    std::vector<NamedEventFact> events;

    bool Changed() const {
        for (const NamedEventFact& event : events) {
            if (event.timesSet != 0) {
                return true;
            }
        }
        return false;
    }
};

}  // namespace orbhelm::platform::host
