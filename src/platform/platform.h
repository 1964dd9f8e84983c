// The operating system as the core sees it: one set of services for the whole process, as
// Windows is one. main installs the backend of its target once; a test installs its own for
// the scope of the test.
#pragma once

#include "platform/clock.h"
#include "platform/com.h"
#include "platform/crypto_provider.h"
#include "platform/debug_output.h"
#include "platform/device_io.h"
#include "platform/files.h"
#include "platform/libraries.h"
#include "platform/messages.h"
#include "platform/nt_event_log.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/service_manager.h"
#include "platform/sync_objects.h"
#include "platform/wmi.h"
#include "platform/xml_dom.h"

namespace orbhelm::platform {

struct Services {
    Registry* registry = nullptr;
    DebugOutput* debugOutput = nullptr;
    Process* process = nullptr;
    Libraries* libraries = nullptr;
    Com* com = nullptr;
    Files* files = nullptr;
    DeviceIo* deviceIo = nullptr;
    Messages* messages = nullptr;
    Wmi* wmi = nullptr;
    Clock* clock = nullptr;
    XmlDom* xmlDom = nullptr;
    SyncObjects* syncObjects = nullptr;
    NtEventLog* ntEventLog = nullptr;
    CryptoProvider* cryptoProvider = nullptr;
    Profile* profile = nullptr;
    ServiceManager* serviceManager = nullptr;
};

// The installed services; every family must be present.
const Services& Current();

Registry& registry();
DebugOutput& debugOutput();
Process& process();
Libraries& libraries();
Com& com();
Files& files();
DeviceIo& deviceIo();
Messages& messages();
Wmi& wmi();
Clock& clock();
XmlDom& xmlDom();
SyncObjects& syncObjects();
NtEventLog& ntEventLog();
CryptoProvider& cryptoProvider();
Profile& profile();
ServiceManager& serviceManager();

// Installs services for the lifetime of this object and restores the previous ones after.
class ScopedServices {
public:
    explicit ScopedServices(const Services& services);
    ~ScopedServices();
    ScopedServices(const ScopedServices&) = delete;
    ScopedServices& operator=(const ScopedServices&) = delete;

private:
    Services previous_;
};

}  // namespace orbhelm::platform
