// Named objects of a simulated PC: the events that its other programs hold open, such as the
// management agent's event, and mutexes, which the program and the PC's other programs take in
// turn. A machine folder keeps them in named-objects.json; the state the program leaves the
// events in is written back, while a mutex the program creates lives for its run.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace orbhelm::platform::host {

struct NamedEventFact {
    std::u16string name;  // compared exactly, as Windows compares object names
    bool signalled = false;
    uint32_t timesSet = 0;  // SetEvent calls of the run
};

struct NamedMutexFact {
    std::u16string sddl;                // the security it was created with
    bool heldByAnotherProgram = false;  // a wait for it times out
    uint32_t ownedByProgram = 0;        // the program's waits not yet released
};

struct NamedObjects {
    std::vector<NamedEventFact> events;
    std::map<std::u16string, NamedMutexFact> mutexes;  // by name, letter case included
    bool changed = false;                              // an event was set since the last write-back
};

}  // namespace orbhelm::platform::host
