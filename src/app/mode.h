// The modes of the program: what MODE on the command line selects. Each mode lives in a file
// of its own under app/; the table in modes.cpp lists them in the order the dispatch compares
// them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/run_options.h"

namespace orbhelm {

struct ModeRequest {
    std::u16string file;  // FILE: the setup ini file or the task document
    std::u16string out;   // OUT: the task's result document
    RunOptions options;
};

// Returns the exit code of the run.
using ModeHandler = int32_t (*)(const ModeRequest& request);

struct Mode {
    std::u16string_view name;  // compared ignoring case
    ModeHandler run;
};

std::span<const Mode> Modes();

int32_t RunSetupMode(const ModeRequest& request);
// SETUP once detection found Intel ASF: the installer command of the ini file, guarded by the
// installed product's version.
int32_t InstallVendorAgent(const std::u16string& iniFile);
int32_t RunManagementSetupMode(const ModeRequest& request);
int32_t RunManagementCleanupMode(const ModeRequest& request);
int32_t RunUpgradeMode(const ModeRequest& request);
int32_t RunDiscoveryMode(const ModeRequest& request);
int32_t RunTaskMode(const ModeRequest& request);

}  // namespace orbhelm
