// How long one rotation of a file event log takes as its folder fills with numbered files:
// a.log is full and a1.log to aN.log are taken, so the rotation lists the folder, tries every
// number up to N and moves a.log to a(N+1).log. It should grow in proportion to N.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/host/host_services.h"
#include "support/event_log.h"

namespace {

using namespace orbhelm;
using namespace orbhelm::platform::host;

constexpr char16_t kLogKey[] = u"Software\\Brenlow\\Brenlow Agent\\Event Logging\\logfile";

void RotatesEventLog(benchmark::State& state) {
    const auto numbered = static_cast<uint32_t>(state.range(0));
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("orbhelm-bench-" + std::to_string(getpid()) + "-event-log");
    std::filesystem::path logs = folder / "drive" / "C" / "Logs";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(logs);
    for (uint32_t i = 1; i <= numbered; ++i) {
        std::ofstream(logs / ("a" + std::to_string(i) + ".log")) << "old";
    }
    const std::string full(10 * 1024 + 1, 'x');
    std::ofstream(logs / "a.log") << full;

    Machine machine;
    machine.drive.files = FolderFiles::Open(folder);
    machine.drive.tree = "drive";
    machine.registry.SetValue(platform::RootKey::LocalMachine, kLogKey, u"FilePath",
                              StringValue(u"C:\\Logs"));
    machine.registry.SetValue(platform::RootKey::LocalMachine, kLogKey, u"MaxSize", DwordValue(10));
    machine.registry.SetValue(platform::RootKey::LocalMachine, kLogKey, u"MaxFiles",
                              DwordValue(numbered + 2));
    HostServices host(machine, {});
    platform::ScopedServices installed(host.services());
    const std::filesystem::path rotated = logs / ("a" + std::to_string(numbered + 1) + ".log");
    for (auto _ : state) {
        EventReporter reporter;
        reporter.ReportEvent(1, u"Orbhelm", u"rotate");
        state.PauseTiming();
        if (!std::filesystem::exists(rotated)) {
            state.SkipWithError("the log was not rotated");
            break;
        }
        std::filesystem::rename(rotated, logs / "a.log");
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range(0));
    std::filesystem::remove_all(folder);
}

BENCHMARK(RotatesEventLog)
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
