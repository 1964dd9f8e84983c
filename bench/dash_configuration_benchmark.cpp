// How long a read of a DASH configuration takes as its chain of records grows: a chain of N
// user account records of which none is the administrator's, decoded into the settings
// alone, and read whole by the configuration helper from the emulation file as a get task
// reads it. Both should grow in proportion to N.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_folder.h"
#include "broadcom/bm_cfg_helper.h"
#include "broadcom/config_blob.h"
#include "broadcom/dash_settings.h"
#include "platform/host/host_services.h"
#include "platform/host/machine/machine_folder.h"

namespace {

using namespace orbhelm;
using namespace orbhelm::platform::host;
using orbhelm::bench::AccountChain;
using orbhelm::bench::Folder;

void DecodesDashAccounts(benchmark::State& state) {
    const std::string chain = AccountChain(state.range(0));
    ConfigBlob blob(static_cast<uint32_t>(chain.size()));
    std::copy(chain.begin(), chain.end(), blob.buffer().begin());
    const ScrambleKey key{"ABCDEFGHIJKLMNOPQRST"};
    for (auto _ : state) {
        DashSettings settings;
        SettingsDecoding read = DecodeSettings(blob, key, settings);
        if (!read.ok || settings.HasAdminAccount()) {
            state.SkipWithError("the chain did not decode as built");
        }
        benchmark::DoNotOptimize(settings.adminIndex);
    }
    state.SetComplexityN(state.range(0));
}

void ReadsDashEmulationFile(benchmark::State& state) {
    Folder folder("dash-emulation");
    folder.Write(
        "drive-security.json",
        R"json({"C:\\Dash": "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)"})json");
    folder.Write("drive/C/Dash/dashfw.cfg", AccountChain(state.range(0)));
    Machine machine;
    LoadMachineFolder(folder.path(), machine);
    HostServices host(machine, {});
    platform::ScopedServices installed(host.services());
    for (auto _ : state) {
        BMCfgHelper helper;
        if (!helper.Initialize() || !helper.ReadSettings() || helper.HasAdminAccount()) {
            state.SkipWithError("the emulation file did not read as built");
        }
    }
    state.SetComplexityN(state.range(0));
}

BENCHMARK(DecodesDashAccounts)->Apply(bench::ScalingRuns);
BENCHMARK(ReadsDashEmulationFile)->Apply(bench::ScalingRuns);

}  // namespace
