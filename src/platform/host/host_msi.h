// MSI.DLL on the simulated PC: stand-in functions with the C signatures of the eight Windows
// Installer exports the program binds. Package databases are real .msi files of the drive,
// read with libmsi (the library of msitools) by orbhelm-msi-reader, a program of its own
// beside this one (package_reader.h); the installed products and their properties come from
// the machine.
#pragma once

#include <vector>

#include "platform/host/host_libraries.h"

namespace orbhelm::platform::host {

const std::vector<StandInExport>& MsiExports();
// MSI.DLL is there while the reader program is.
bool MsiInstalled(std::u16string_view nameOrPath);

}  // namespace orbhelm::platform::host
