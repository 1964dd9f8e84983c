#include "app/entry.h"

#include <array>
#include <optional>
#include <vector>

#include "app/command_line_switch.h"
#include "app/process_services.h"
#include "common/text.h"
#include "detect/asf_detector.h"
#include "events/agent_event_sender.h"
#include "events/discovery_inventory.h"
#include "platform/platform.h"
#include "support/trace.h"

namespace orbhelm {

namespace {

bool holdQueue = false;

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

void DetectHoldQueue() {
    holdQueue = false;
    std::optional<std::u16string> line = platform::process().GetCommandLine();
    if (!line) {
        return;
    }
    std::optional<std::vector<std::u16string>> arguments =
        platform::process().CommandLineToArgv(*line);
    if (!arguments) {
        return;
    }
    for (size_t i = 1; i < arguments->size(); ++i) {
        if ((*arguments)[i] == u"-holdqueue") {
            holdQueue = true;
        }
    }
}

// The 64-bit build lies beside this program and is started by its full path, so that no
// other program of that name can be found first.
int32_t HandOverTo64BitBuild(const std::u16string& argumentText) {
    Trace(0, u"Launching 64-bit Orbhelm\n");
    std::u16string modulePath;
    Status status = platform::process().GetModuleFileName(modulePath);
    uint32_t exitCode = 0;
    if (status == error::kSuccess) {
        std::u16string program =
            modulePath.substr(0, modulePath.find_last_of(u'\\') + 1) + u"Orbhelm64.exe";
        std::u16string commandLine = u"\"" + program + u"\" " + argumentText;
        status = commandLine.size() > kMaxCommandLine
                     ? error::kFilenameExcedRange
                     : RunProcess(&program, commandLine, true, 0, &exitCode);
    }
    if (status != error::kSuccess) {
        Trace(0, u"Error on launching 64-bit Orbhelm: %d\n", status);
        return static_cast<int32_t>(status);
    }
    return static_cast<int32_t>(exitCode);
}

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
    while (GetCommandLineSwitch(nullptr, name.data(), kSwitchBufferSize, value.data(),
                                kSwitchBufferSize) < 2) {
        std::u16string_view nameText(name.data());
        std::u16string_view valueText(value.data());
        if (EqualsIgnoreCase(nameText, u"MODE")) {
            Store(valueText, kModeSize, switches.mode, switches.tooLong);
        } else if (EqualsIgnoreCase(nameText, u"FILE")) {
            if (Store(valueText, kPathSize, switches.file, switches.tooLong)) {
                Trace(0, u"Command line file name: %s\n", switches.file);
            }
        } else if (EqualsIgnoreCase(nameText, u"OUT")) {
            Store(valueText, kPathSize, switches.out, switches.tooLong);
        }
    }
    return switches;
}

void RunDiscovery(int32_t& exitCode) {
    AsfDetector detector;
    if (!DetectAndPrintCapabilities(detector)) {
        exitCode = 1;
        return;
    }
    Trace(0, u"Sending ASF discovery inventory");
    AgentEventSender sender = AgentEventSender::Obtain();
    exitCode = SendDiscoveryInventory(sender, detector);
}

void RunMode(const Switches& switches, int32_t& exitCode) {
    if (switches.tooLong) {
        // A cut value would name something else: the line counts as not understood.
    } else if (EqualsIgnoreCase(switches.mode, u"MGMTUPGRADE")) {
        return;
    } else if (EqualsIgnoreCase(switches.mode, u"DISCOVERY")) {
        RunDiscovery(exitCode);
        return;
    }
    Trace(0, u"Syntax error in command line");
    exitCode = 1;
}

}  // namespace

bool HoldQueue() { return holdQueue; }

int32_t ProgramMain(const std::u16string& argumentText) {
    DetectHoldQueue();
    if (IsWow64()) {
        return HandOverTo64BitBuild(argumentText);
    }
    platform::com().CoInitialize();
    EnablePrivilege(u"SeLoadDriverPrivilege");
    EnablePrivilege(u"SeShutdownPrivilege");

    int32_t exitCode = 0;
    try {
        Trace(0, u"Orbhelm is started with command line = %s\n", argumentText);
        if (argumentText.empty()) {
            Trace(0, u"Command line is empty, nothing to do\n");
            return 1;
        }
        RunMode(ReadSwitches(), exitCode);
    } catch (...) {
        Trace(0, u"Exception on Orbhelm.exe");
        if (exitCode == 0) {
            exitCode = 1;  // a failed run must not look like a success
        }
    }
    platform::com().CoUninitialize();
    Trace(0, u"Leave the Orbhelm with %d", exitCode);
    return exitCode;
}

}  // namespace orbhelm
