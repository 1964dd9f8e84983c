// How long a machine folder takes to load as its files grow: the privileges of machine.json
// (with the adjustment of the token that every run makes), the keys of registry.json, the
// instances of a keyed class in wmi.json. Each should grow in proportion to its size.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_folder.h"
#include "platform/host/host_services.h"
#include "platform/host/machine/machine_folder.h"
#include "support/process_services.h"

namespace {

using namespace orbhelm;
using namespace orbhelm::platform::host;
using orbhelm::bench::Folder;

// Each iteration loads a machine.json holding N privileges, installs the host services built from
// it and enables one privilege while they are installed, so the time covers the parse and the
// enablement together.
void LoadsPrivileges(benchmark::State& state) {
    const char* names[] = {"SeShutdownPrivilege", "SeLoadDriverPrivilege", "SeBackupPrivilege",
                           "SeRestorePrivilege", "SeDebugPrivilege"};
    std::string privileges;
    for (int64_t i = 0; i < state.range(0); ++i) {
        // The five names repeat in turn: for N = 7 the list runs Shutdown, LoadDriver, Backup,
        // Restore, Debug, Shutdown, LoadDriver. The comma goes before every entry but the first,
        // so the array stays valid JSON.
        privileges += std::string(i == 0 ? "" : ",") + R"({"name": ")" + names[i % 5] + R"("})";
    }
    Folder folder("privileges");
    // This replaces the machine.json that Folder's constructor wrote, which has the format alone.
    folder.Write("machine.json", R"({"format": 1, "privileges": [)" + privileges + "]}");
    for (auto _ : state) {
        // A fresh Machine in each iteration makes every load start empty rather than add to the
        // previous one.
        Machine machine;
        LoadMachineFolder(folder.path(), machine);
        HostServices host(machine, {});
        // The services stay installed until the end of the iteration, so the EnablePrivilege call
        // below runs against this machine.
        platform::ScopedServices installed(host.services());
        EnablePrivilege(u"SeShutdownPrivilege");
        benchmark::DoNotOptimize(machine.identity.privileges.data());
    }
    state.SetComplexityN(state.range(0));
}

void LoadsRegistryKeys(benchmark::State& state) {
    std::string keys;
    for (int64_t i = 0; i < state.range(0); ++i) {
        // Each key gets its own number, so N entries stay N keys, each with one DWORD value named
        // Level. In the raw string `\\` stays two characters, which JSON reads as one backslash.
        keys += std::string(i == 0 ? "" : ",") + R"("HKLM\\SOFTWARE\\Vendor\\Key)" +
                std::to_string(i) + R"(": {"Level": {"type": "REG_DWORD", "data": 4}})";
    }
    Folder folder("registry");
    folder.Write("registry.json", "{" + keys + "}");
    for (auto _ : state) {
        Machine machine;
        LoadMachineFolder(folder.path(), machine);
        benchmark::DoNotOptimize(machine.registry.keys().size());
    }
    state.SetComplexityN(state.range(0));
}

void LoadsWmiInstances(benchmark::State& state) {
    std::string instances;
    for (int64_t i = 0; i < state.range(0); ++i) {
        // Name is the class's key property, so each instance gets a distinct name ("Adapter 0",
        // "Adapter 1", …).
        instances += std::string(i == 0 ? "" : ",") + R"({"Name": "Adapter )" + std::to_string(i) +
                     R"(", "Enabled": true})";
    }
    Folder folder("wmi");
    // The raw string spans several lines; its newlines and indentation are only whitespace to the
    // JSON reader.
    folder.Write("wmi.json", R"({"namespaces": {"root\\CIMV2": {"classes": {"Vendor_Adapter": {
        "properties": {"Name": {"type": "string", "key": true}, "Enabled": {"type": "boolean"}},
        "instances": [)" + instances +
                                 "]}}}}}");
    for (auto _ : state) {
        Machine machine;
        LoadMachineFolder(folder.path(), machine);
        benchmark::DoNotOptimize(machine.wmi.namespaces.data());
    }
    state.SetComplexityN(state.range(0));
}

// The linear fit uses the N that each benchmark passes to SetComplexityN, which is its range(0)
// count.
BENCHMARK(LoadsPrivileges)->Apply(bench::ScalingRuns);
BENCHMARK(LoadsRegistryKeys)->Apply(bench::ScalingRuns);
BENCHMARK(LoadsWmiInstances)->Apply(bench::ScalingRuns);

}  // namespace
