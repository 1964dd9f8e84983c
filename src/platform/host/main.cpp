// The host program: runs Orbhelm on the simulated PC of ORBHELM_MACHINE (an empty PC when it
// is not set). The run holds the folder's lock from before it reads the folder until it has
// written it back and recorded its exit code exactly in outbox/runs.jsonl, since Linux keeps
// only the exit code's low 8 bits.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/entry.h"
#include "common/text.h"
#include "platform/host/command_line.h"
#include "platform/host/host_services.h"
#include "platform/host/machine/machine_folder.h"

namespace {

using namespace orbhelm;
using namespace orbhelm::platform::host;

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

// Locks the folder and reads what every run needs; a folder that cannot be read as a machine
// is refused with one line naming the file and the fault, whatever the fault. The other files
// are read, and refused the same way, when the run first uses them.
bool LoadLocked(const std::string& path, Machine& machine) {
    try {
        if (path.empty()) {
            throw MachineFolderError("ORBHELM_MACHINE is empty: it names the machine folder");
        }
        std::shared_ptr<FolderFiles> folder = FolderFiles::Open(path);
        folder->Lock();
        OpenMachineFolder(std::move(folder), machine);
        machine.outbox.OpenRunRecord();
        return true;
    } catch (const MachineFolderError& e) {
        std::fprintf(stderr, "orbhelm: machine folder refused: %s\n", e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orbhelm: machine folder refused: %s: %s\n",
                     Excerpt(path, 2 * kExcerptLimit).c_str(),
                     Excerpt(e.what(), 2 * kExcerptLimit).c_str());
    }
    return false;
}

// ORBHELM_FAIL_CALL: the call that fails, by its number or its name (ParseFailingCall);
// ORBHELM_CALL_LOG: a file that receives the name of every call that could fail, one a line,
// when the run ends.
bool PlanFaults(FaultPlan& faults) {
    std::optional<std::string> failing = Environment("ORBHELM_FAIL_CALL");
    if (failing && !ParseFailingCall(*failing, faults)) {
        std::fprintf(stderr, "orbhelm: ORBHELM_FAIL_CALL names no call: %s\n",
                     Excerpt(*failing, 2 * kExcerptLimit).c_str());
        return false;
    }
    if (Environment("ORBHELM_CALL_LOG")) {
        faults.RecordCalls();
    }
    return true;
}

void ReportFaults(const FaultPlan& faults) {
    if (faults.failed() != nullptr) {
        std::fprintf(stderr, "orbhelm: call %s failed as ORBHELM_FAIL_CALL asked: %s\n",
                     Environment("ORBHELM_FAIL_CALL")->c_str(), faults.failed());
    }
    if (std::optional<std::string> log = Environment("ORBHELM_CALL_LOG")) {
        std::ofstream file(*log, std::ios::trunc);
        for (const char* call : faults.calls()) {
            file << call << '\n';
        }
        if (!file) {
            std::fprintf(stderr, "orbhelm: ORBHELM_CALL_LOG not written: %s\n", log->c_str());
        }
    }
}

// A run is one pass over its inputs and then ends: memory it frees is kept for what it
// allocates next rather than given back to the system. A large document's texts and copies
// would each be mapped afresh and every page of them faulted in again.
void KeepFreedMemory() {
    constexpr int kLargest = 1 << 30;
    mallopt(M_MMAP_THRESHOLD, kLargest);
    mallopt(M_TRIM_THRESHOLD, kLargest);
}

}  // namespace

int main(int argc, char** argv) {
    KeepFreedMemory();
    Machine machine;
    if (!PlanFaults(machine.faults)) {
        return kMachineFolderRefused;
    }
    std::optional<std::string> folder = Environment("ORBHELM_MACHINE");
    if (folder) {
        if (!LoadLocked(*folder, machine)) {
            return kMachineFolderRefused;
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
    try {
        SaveMachineFolder(machine);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orbhelm: machine folder not written back: %s\n", e.what());
    }
    machine.outbox.RecordRun(options.commandLine, exitCode);
    ReportFaults(machine.faults);
    return exitCode;
}
