// The management agent's Windows service, through the service control manager: whether it
// exists, the folder its program lies in, and starting it.
#pragma once

#include <string>

#include "common/status.h"

namespace orbhelm {

// 20010 (kServiceAlreadyExists) when the service can be opened; otherwise the error of opening
// the service manager or the service.
Status ServiceExists(const std::u16string& name);

// The folder of the program the service runs, ending in a backslash; empty on any failure.
// An unquoted image path is read as the service manager reads it: its program is the shortest
// text ending at a blank or at the end that names an existing file ("C:\Program
// Files\Agent\agent.exe -service" runs "C:\Program Files\Agent\agent.exe" when there is no
// "C:\Program.exe").
std::u16string GetServiceFolder(const std::u16string& name);

// Starts the service and waits while it reports START_PENDING. A service already running counts
// as started. The wait ends with false and ERROR_SERVICE_REQUEST_TIMEOUT (1053) in `failure` when
// the service's checkpoint has not moved for its wait hint, and never sooner than 30 s.
bool StartServiceAndWait(const std::u16string& name, Status* failure = nullptr);

}  // namespace orbhelm
