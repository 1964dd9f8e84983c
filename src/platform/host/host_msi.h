// MSI.DLL on the simulated PC: stand-in functions with the C signatures of the eight Windows
// Installer exports the program binds. Package databases are real .msi files of the drive,
// read with libmsi (the library of msitools); the installed products and their properties
// come from the machine.
#pragma once

#include <vector>

#include "platform/host/host_libraries.h"

namespace orbhelm::platform::host {

const std::vector<StandInExport>& MsiExports();

}  // namespace orbhelm::platform::host
