/*
 * Runs one invocation of the program. ProgramMain reads the run options; under WOW64 it hands the
 * whole argument text to the 64-bit build beside this module and returns that build's exit code.
 * Otherwise it initializes COM and enables the driver-loading and shutdown privileges. It then
 * gathers the MODE, FILE and OUT switches from the process command line and runs the mode whose
 * name matches. An exception becomes exit code 1 before COM is uninitialized, and a switch value
 * too long for its buffer is treated as a syntax error.
 */
#include "app/entry.h"

#include <array>
#include <optional>
#include <vector>

#include "app/command_line_switch.h"
#include "app/mode.h"
#include "common/text.h"
#include "platform/platform.h"
#include "support/process_services.h"
#include "support/trace.h"

namespace orbhelm {

namespace {

// CreateProcessW takes at most 32,767 characters, terminator included.
constexpr size_t kMaxCommandLine = 32766;

constexpr uint32_t kSwitchBufferSize = 4096;
constexpr size_t kModeSize = 64;   // characters, terminator included
constexpr size_t kPathSize = 521;  // FILE and OUT

struct Switches {
    std::u16string mode;
    std::u16string file;
    std::u16string out;
    bool tooLong = false;  // a value that does not fit its buffer would name something else
};

// The 64-bit build lies beside this program and is started by its full path, so that no
// other program of that name can be found first.
int32_t HandOverTo64BitBuild(const std::u16string& argumentText) {
    Trace(kTraceProgress, u"Launching 64-bit Orbhelm\n");
    std::u16string modulePath;
    Status status = platform::process().GetModuleFileName(modulePath);
    uint32_t exitCode = 0;
    if (status == error::kSuccess) {
        std::u16string program =
            modulePath.substr(0, modulePath.find_last_of(u'\\') + 1) + u"Orbhelm64.exe";
        std::u16string commandLine = u"\"" + program + u"\" " + argumentText;
        // A command line longer than kMaxCommandLine characters is refused with
        // kFilenameExcedRange, and no process is started.
        status = commandLine.size() > kMaxCommandLine
                     ? error::kFilenameExcedRange
                     : RunProcess(&program, commandLine, true, 0, &exitCode);
    }
    // A launch failure returns its status as the exit code; otherwise the child's exit code is
    // passed on.
    if (status != error::kSuccess) {
        Trace(kTraceProgress, u"Error on launching 64-bit Orbhelm: %d\n", status);
        return static_cast<int32_t>(status);
    }
    return static_cast<int32_t>(exitCode);
}

// Takes the value only when it is shorter than bufferSize, whose count includes the terminator.
// With kPathSize 521, a FILE of 520 characters fits, while one of 521 characters sets tooLong and
// leaves target unchanged.
bool Store(std::u16string_view value, size_t bufferSize, std::u16string& target, bool& tooLong) {
    if (value.size() >= bufferSize) {
        tooLong = true;
        return false;
    }
    target = value;
    return true;
}

Switches ReadSwitches() {
    Switches switches;
    std::array<char16_t, kSwitchBufferSize> name{};
    std::array<char16_t, kSwitchBufferSize> value{};
    // Enumerates the process command line, not ProgramMain's argument text, while the status code
    // stays below 2. A later MODE, FILE or OUT that fits replaces an earlier one, and all other
    // switch names are ignored.
    while (ToCode(GetCommandLineSwitch(nullptr, name.data(), kSwitchBufferSize, value.data(),
                                       kSwitchBufferSize)) < 2) {
        std::u16string_view nameText(name.data());
        std::u16string_view valueText(value.data());
        if (EqualsIgnoreCase(nameText, u"MODE")) {
            Store(valueText, kModeSize, switches.mode, switches.tooLong);
        } else if (EqualsIgnoreCase(nameText, u"FILE")) {
            if (Store(valueText, kPathSize, switches.file, switches.tooLong)) {
                Trace(kTraceProgress, u"Command line file name: %s\n", switches.file);
            }
        } else if (EqualsIgnoreCase(nameText, u"OUT")) {
            Store(valueText, kPathSize, switches.out, switches.tooLong);
        }
    }
    return switches;
}

const Mode* FindMode(const Switches& switches) {
    if (switches.tooLong) {
        return nullptr;  // a cut value would name something else: the line is not understood
    }
    // The first mode in Modes() whose name matches, ignoring letter case, is the one run.
    for (const Mode& mode : Modes()) {
        if (EqualsIgnoreCase(switches.mode, mode.name)) {
            return &mode;
        }
    }
    return nullptr;
}

int32_t RunMode(const Switches& switches, const RunOptions& options) {
    const Mode* mode = FindMode(switches);
    if (mode == nullptr) {
        Trace(kTraceProgress, u"Syntax error in command line");
        return 1;
    }
    return mode->run(ModeRequest{switches.file, switches.out, options});
}

}  // namespace

RunOptions ReadRunOptions() {
    RunOptions options;
    std::optional<std::u16string> line = platform::process().GetCommandLine();
    if (!line) {
        return options;
    }
    std::optional<std::vector<std::u16string>> arguments =
        platform::process().CommandLineToArgv(*line);
    if (!arguments) {
        return options;
    }
    // Index 0 is skipped because it is the program name.
    for (size_t i = 1; i < arguments->size(); ++i) {
        if ((*arguments)[i] == u"-holdqueue") {
            options.holdQueue = true;
        }
    }
    return options;
}

int32_t ProgramMain(const std::u16string& argumentText) {
    RunOptions options = ReadRunOptions();
    if (IsWow64()) {
        return HandOverTo64BitBuild(argumentText);
    }
    platform::com().CoInitialize();
    EnablePrivilege(u"SeLoadDriverPrivilege");
    EnablePrivilege(u"SeShutdownPrivilege");

    int32_t exitCode = 0;
    try {
        Trace(kTraceProgress, u"Orbhelm is started with command line = %s\n", argumentText);
        if (argumentText.empty()) {
            Trace(kTraceProgress, u"Command line is empty, nothing to do\n");
            return 1;
        }
        exitCode = RunMode(ReadSwitches(), options);
    } catch (...) {
        Trace(kTraceProgress, u"Exception on Orbhelm.exe");
        if (exitCode == 0) {
            exitCode = 1;  // a failed run must not look like a success
        }
    }
    platform::com().CoUninitialize();
    Trace(kTraceProgress, u"Leave the Orbhelm with %d", exitCode);
    return exitCode;
}

}  // namespace orbhelm
