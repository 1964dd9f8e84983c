// The machine files of the setup modes: the services of the service control manager
// (services.json), the products the Windows Installer has installed (products.json), the files
// other programs hold open (files-in-use.json), and the changes a program of programs.json
// makes when it runs. Services and products are written back when a run changed them.
#pragma once

#include <vector>

#include "platform/host/machine/json_field.h"
#include "platform/host/machine/machine.h"

namespace orbhelm::platform::host {

void LoadServicesFile(const JsonField& root, ServiceControlManager& manager);
void LoadProductsFile(const JsonField& root, InstalledProducts& products);
void LoadFilesInUseFile(const JsonField& root, Drive& drive);
// The "effects" of a programs.json entry.
std::vector<ProgramEffect> LoadProgramEffects(const JsonField& list);

void SaveServicesFile(const FolderFiles& folder, const ServiceControlManager& manager);
void SaveProductsFile(const FolderFiles& folder, const InstalledProducts& products);

}  // namespace orbhelm::platform::host
