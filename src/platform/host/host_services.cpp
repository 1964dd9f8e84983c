#include "platform/host/host_services.h"

#include <cstdlib>

namespace orbhelm::platform::host {

namespace {

Machine* activeMachine = nullptr;

}  // namespace

HostServices::HostServices(Machine& machine, const HostOptions& options)
    : previousActive_(activeMachine),
      registry_(machine),
      debugOutput_(machine, options.echoDebugOutput),
      process_(machine, options.commandLine),
      libraries_(),
      com_(),
      wmi_(machine),
      clock_(machine) {
    activeMachine = &machine;
}

HostServices::~HostServices() {
    activeMachine = previousActive_;
}

Services HostServices::services() {
    return {&registry_, &debugOutput_, &process_, &libraries_, &com_, &wmi_, &clock_};
}

Machine& ActiveMachine() {
    if (activeMachine == nullptr) {
        std::abort();  // a stand-in called with no host backend alive is a build fault
    }
    return *activeMachine;
}

}  // namespace orbhelm::platform::host
