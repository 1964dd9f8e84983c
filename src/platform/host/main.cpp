// The host program: runs Orbhelm on the simulated PC of ORBHELM_MACHINE (an empty PC when it
// is not set). The exit code is also recorded exactly in outbox/runs.jsonl, since Linux keeps
// only its low 8 bits.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/entry.h"
#include "common/text.h"
#include "platform/host/command_line.h"
#include "platform/host/host_services.h"
#include "platform/host/machine/machine_folder.h"

namespace {

using namespace orbhelm;
using namespace orbhelm::platform::host;

constexpr int kMachineRefused = 125;

std::optional<std::string> Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// The Windows command line of the run: ORBHELM_COMMAND_LINE as given, or the program path of
// the machine followed by this program's arguments, each quoted as Windows needs.
std::u16string CommandLineOf(const Machine& machine, int argc, char** argv) {
    if (std::optional<std::string> given = Environment("ORBHELM_COMMAND_LINE")) {
        return FromUtf8(*given);
    }
    std::u16string line = QuoteArgument(machine.identity.programPath);
    for (int i = 1; i < argc; ++i) {
        line += u" " + QuoteArgument(FromUtf8(argv[i]));
    }
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    Machine machine;
    std::optional<std::string> folder = Environment("ORBHELM_MACHINE");
    if (folder) {
        try {
            LoadMachineFolder(*folder, machine);
        } catch (const MachineFolderError& e) {
            std::fprintf(stderr, "orbhelm: machine folder refused: %s\n", e.what());
            return kMachineRefused;
        }
    } else {
        std::fprintf(stderr, "orbhelm: ORBHELM_MACHINE is not set: running on an empty PC\n");
    }

    HostOptions options;
    options.commandLine = CommandLineOf(machine, argc, argv);
    options.echoDebugOutput = Environment("ORBHELM_TRACE_STDERR").value_or("") == "1";
    HostServices host(machine, options);
    platform::ScopedServices installed(host.services());

    int32_t exitCode = ProgramMain(ArgumentTextOf(options.commandLine));
    if (folder) {
        try {
            SaveMachineFolder(*folder, machine);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "orbhelm: machine folder not written back: %s\n", e.what());
        }
    }
    machine.outbox.RecordRun(options.commandLine, exitCode);
    return exitCode;
}
