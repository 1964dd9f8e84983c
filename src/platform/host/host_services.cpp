/*
 * Builds every host family over one Machine and gives them out as a Services table of pointers
 * into this object, so the table is valid only while the HostServices lives. The constructor makes
 * its machine the one ActiveMachine returns and remembers the previous one; the destructor puts
 * that one back. Overlapping instances therefore restore correctly only when destroyed in reverse
 * order of creation.
 */
#include "platform/host/host_services.h"

#include <cstdlib>

namespace orbhelm::platform::host {

namespace {

// Global pointer, set and restored only by HostServices, with no locking.
Machine* activeMachine = nullptr;

}  // namespace

// Members are initialised in declaration order. profileFiles_ is declared just before profile_,
// which is built from it, so that order must be kept. profileFiles_ comes from
// HostFiles::Uncounted and is separate from files_.
HostServices::HostServices(Machine& machine, const HostOptions& options)
    : previousActive_(activeMachine),
      registry_(machine),
      debugOutput_(machine, options.echoDebugOutput),
      process_(machine, options.commandLine),
      libraries_(),
      com_(machine),
      files_(machine),
      deviceIo_(machine),
      messages_(machine),
      wmi_(machine),
      clock_(machine),
      xmlDom_(machine.faults),
      syncObjects_(machine),
      ntEventLog_(machine),
      cryptoProvider_(machine),
      profileFiles_(HostFiles::Uncounted(machine)),
      profile_(profileFiles_, machine.faults),
      serviceManager_(machine) {
    activeMachine = &machine;
}

HostServices::~HostServices() { activeMachine = previousActive_; }

Services HostServices::services() {
    Services services;
    services.registry = &registry_;
    services.debugOutput = &debugOutput_;
    services.process = &process_;
    services.libraries = &libraries_;
    services.com = &com_;
    services.files = &files_;
    services.deviceIo = &deviceIo_;
    services.messages = &messages_;
    services.wmi = &wmi_;
    services.clock = &clock_;
    services.xmlDom = &xmlDom_;
    services.syncObjects = &syncObjects_;
    services.ntEventLog = &ntEventLog_;
    services.cryptoProvider = &cryptoProvider_;
    services.profile = &profile_;
    services.serviceManager = &serviceManager_;
    return services;
}

// Aborts the process rather than return a reference to nothing when no HostServices is alive.
Machine& ActiveMachine() {
    if (activeMachine == nullptr) {
        std::abort();  // a stand-in called with no host backend alive is a build fault
    }
    return *activeMachine;
}

}  // namespace orbhelm::platform::host
