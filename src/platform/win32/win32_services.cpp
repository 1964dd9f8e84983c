/*
 * Gathers the backend's sixteen service families into one Services table of addresses of this
 * object's members, so the table stays valid only while the Win32Services object lives.
 */
#include "platform/win32/win32_services.h"

namespace orbhelm::platform::win32 {

Services Win32Services::services() {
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

}  // namespace orbhelm::platform::win32
