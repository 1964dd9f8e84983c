// The host backend: Windows services imitated over a simulated PC (Machine). One object holds
// every family; services() is what main or a test installs.
#pragma once

#include <string>

#include "platform/host/host_clock.h"
#include "platform/host/host_com.h"
#include "platform/host/host_crypto_provider.h"
#include "platform/host/host_debug_output.h"
#include "platform/host/host_device_io.h"
#include "platform/host/host_files.h"
#include "platform/host/host_libraries.h"
#include "platform/host/host_messages.h"
#include "platform/host/host_nt_event_log.h"
#include "platform/host/host_process.h"
#include "platform/host/host_profile.h"
#include "platform/host/host_registry.h"
#include "platform/host/host_service_manager.h"
#include "platform/host/host_sync_objects.h"
#include "platform/host/host_wmi.h"
#include "platform/host/host_xml_dom.h"
#include "platform/host/machine/machine.h"
#include "platform/platform.h"

namespace orbhelm::platform::host {

struct HostOptions {
    // The whole Windows command line of the run, program path included.
    std::u16string commandLine;
    // Echo every debugger output text to standard error as well.
    bool echoDebugOutput = false;
};

class HostServices {
public:
    HostServices(Machine& machine, const HostOptions& options);
    ~HostServices();
    HostServices(const HostServices&) = delete;
    HostServices& operator=(const HostServices&) = delete;

    Services services();

private:
    Machine* previousActive_;
    HostRegistry registry_;
    HostDebugOutput debugOutput_;
    HostProcess process_;
    HostLibraries libraries_;
    HostCom com_;
    HostFiles files_;
    HostDeviceIo deviceIo_;
    HostMessages messages_;
    HostWmi wmi_;
    HostClock clock_;
    HostXmlDom xmlDom_;
    HostSyncObjects syncObjects_;
    HostNtEventLog ntEventLog_;
    HostCryptoProvider cryptoProvider_;
    HostFiles profileFiles_;  // the profile's own reads
    HostProfile profile_;
    HostServiceManager serviceManager_;
};

// The machine of the HostServices alive now, for the stand-in functions of built-in modules,
// which have only the C signature of the real export to go by.
Machine& ActiveMachine();

}  // namespace orbhelm::platform::host
