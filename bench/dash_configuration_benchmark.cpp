// How long a read of a DASH configuration takes as its chain of records grows: a chain of N
// user account records of which none is the administrator's, decoded into the settings
// alone, and read whole by the configuration helper from the emulation file as a get task
// reads it. Both should grow in proportion to N.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_folder.h"
#include "broadcom/bm_cfg_helper.h"
#include "broadcom/config_blob.h"
#include "broadcom/dash_settings.h"
#include "common/crc32.h"
#include "platform/host/host_services.h"
#include "platform/host/machine/machine_folder.h"

namespace {

using namespace orbhelm;
using namespace orbhelm::platform::host;
using orbhelm::bench::Folder;

void AppendU32(std::string& bytes, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<char>(value >> shift));
    }
}

// `count` account records of the operator's role (2), each its flags and role number only,
// then the end of the chain.
std::string AccountChain(int64_t count) {
    const std::vector<uint8_t> data = {1, 4, 1, 0, 0, 0, 5, 4, 2, 0, 0, 0};
    const uint32_t allocated = 16;
    std::string record;
    record.push_back(static_cast<char>(record_type::kUserAccount));
    record.push_back(static_cast<char>(record_flags::kWrittenHere));
    record.append(2, '\0');
    AppendU32(record, allocated);
    AppendU32(record, static_cast<uint32_t>(data.size()));
    AppendU32(record, Crc32(data));
    record.append(data.begin(), data.end());
    record.append(allocated - data.size(), '\0');
    std::string chain;
    chain.reserve(record.size() * static_cast<size_t>(count) + 16);
    for (int64_t i = 0; i < count; ++i) {
        chain += record;
    }
    chain.append(16, '\xFF');
    return chain;
}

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
