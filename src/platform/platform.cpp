/*
 * Holds the one installed Services set in a file-level variable and hands out each family through
 * an accessor that aborts when that family is null. ScopedServices swaps a set in and puts back
 * the one before it when it is destroyed, so nested scopes must end in reverse order.
 */
#include "platform/platform.h"

#include <cstdlib>

namespace orbhelm::platform {

namespace {

Services installed;

template <typename Family>
Family& Require(Family* family) {
    if (family == nullptr) {
        std::abort();  // a service used before its backend was installed is a build fault
    }
    return *family;
}

}  // namespace

const Services& Current() { return installed; }

Registry& registry() { return Require(installed.registry); }
DebugOutput& debugOutput() { return Require(installed.debugOutput); }
Process& process() { return Require(installed.process); }
Libraries& libraries() { return Require(installed.libraries); }
Com& com() { return Require(installed.com); }
Files& files() { return Require(installed.files); }
DeviceIo& deviceIo() { return Require(installed.deviceIo); }
Messages& messages() { return Require(installed.messages); }
Wmi& wmi() { return Require(installed.wmi); }
Clock& clock() { return Require(installed.clock); }
XmlDom& xmlDom() { return Require(installed.xmlDom); }
SyncObjects& syncObjects() { return Require(installed.syncObjects); }
NtEventLog& ntEventLog() { return Require(installed.ntEventLog); }
CryptoProvider& cryptoProvider() { return Require(installed.cryptoProvider); }
Profile& profile() { return Require(installed.profile); }
ServiceManager& serviceManager() { return Require(installed.serviceManager); }

// The whole previous set is copied, so the destructor brings back every family as it was, null
// ones included.
ScopedServices::ScopedServices(const Services& services) : previous_(installed) {
    installed = services;
}

ScopedServices::~ScopedServices() { installed = previous_; }

}  // namespace orbhelm::platform
