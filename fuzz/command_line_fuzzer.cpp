// The command line over arbitrary text, as Windows hands it to the program: the split into
// arguments (the host's CommandLineToArgvW), the quoting that gives an argument back, the
// argument text wWinMain receives, the run options, and the switch tokenizer that the mode
// dispatch enumerates, once over the given line and once over the process command line. The
// sanitizers catch a copy past a name or value buffer; the checks catch a split that quoting
// does not reproduce, and switches that depend on the buffers or on the path they came by.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line_switch.h"
#include "app/entry.h"
#include "common/text.h"
#include "fuzz_support.h"
#include "platform/host/command_line.h"
#include "support/test_pc.h"

namespace {

using namespace orbhelm;
using namespace orbhelm::platform::host;
using orbhelm::fuzz::Check;

constexpr std::u16string_view kProgram = u"C:\\Program Files\\Brenlow\\Orbhelm64.exe";
constexpr uint32_t kLargeBuffer = 4096;  // as the mode dispatch reads the switches

std::u16string Quoted(std::u16string_view program, const std::vector<std::u16string>& arguments) {
    std::u16string line = u"\"" + std::u16string(program) + u"\"";
    for (const std::u16string& argument : arguments) {
        line += u" " + QuoteArgument(argument);
    }
    return line;
}

std::vector<std::u16string> PiecesBetweenNuls(std::u16string_view text) {
    std::vector<std::u16string> pieces;
    for (;;) {
        size_t end = text.find(u'\0');
        pieces.emplace_back(text.substr(0, end));
        if (end == std::u16string_view::npos) {
            return pieces;
        }
        text.remove_prefix(end + 1);
    }
}

void CheckSplit(std::u16string_view line) {
    std::vector<std::u16string> arguments = SplitCommandLine(line, kProgram);
    Check(!arguments.empty());
    Check(!line.empty() || arguments == std::vector<std::u16string>{std::u16string(kProgram)});
    for (const std::u16string& argument : arguments) {
        Check(argument.find(u'\0') == std::u16string::npos);
    }
    // Quoting what the split gave rebuilds a line that splits into the same arguments.
    std::u16string program =
        arguments[0].find(u'"') == std::u16string::npos ? arguments[0] : std::u16string(kProgram);
    std::vector<std::u16string> rest(arguments.begin() + 1, arguments.end());
    std::vector<std::u16string> again = SplitCommandLine(Quoted(program, rest), kProgram);
    Check(again.size() == arguments.size() && again[0] == program &&
          std::equal(rest.begin(), rest.end(), again.begin() + 1));
    // The argument text is what follows the program and its blanks.
    if (line.find(u'\0') == std::u16string_view::npos) {
        std::vector<std::u16string> fromText =
            SplitCommandLine(Quoted(kProgram, {}) + u" " + ArgumentTextOf(line), kProgram);
        Check(fromText.size() == arguments.size() &&
              std::equal(rest.begin(), rest.end(), fromText.begin() + 1));
    }
}

// Any text is an argument: quoted, each piece comes back as it was.
void CheckQuoting(std::u16string_view text) {
    std::vector<std::u16string> pieces = PiecesBetweenNuls(text);
    std::u16string line = Quoted(kProgram, pieces);
    std::vector<std::u16string> arguments = SplitCommandLine(line, kProgram);
    Check(arguments.size() == pieces.size() + 1 && arguments[0] == kProgram &&
          std::equal(pieces.begin(), pieces.end(), arguments.begin() + 1));
    std::u16string expectedText = line.substr(Quoted(kProgram, {}).size() + 1);
    Check(ArgumentTextOf(line) == expectedText);
}

struct Switch {
    std::u16string name;
    std::u16string value;
    bool operator==(const Switch&) const = default;
};

struct Switches {
    std::vector<Switch> handedOut;
    Status end = error::kSuccess;
    bool operator==(const Switches&) const = default;
};

// One enumeration, into buffers of exactly these sizes.
Switches Enumerate(const char16_t* line, uint32_t nameSize, uint32_t valueSize) {
    std::vector<char16_t> name(nameSize, u'#');
    std::vector<char16_t> value(valueSize, u'#');
    Switches switches;
    for (;;) {
        Status status = GetCommandLineSwitch(line, name.data(), nameSize, value.data(), valueSize);
        if (status != switch_status::kHandedOut) {
            switches.end = status;
            return switches;
        }
        Check(switches.handedOut.size() < kMaxSwitches);
        Check(name.back() == u'\0' && value.back() == u'\0');
        switches.handedOut.push_back({name.data(), value.data()});
    }
}

bool IsSwitchDelimiter(char16_t c) {
    return std::u16string_view(u" \t\r\n/-:=").find(c) != std::u16string_view::npos;
}

void CheckSwitches(const std::u16string& line, size_t seed) {
    Switches whole = Enumerate(line.c_str(), kLargeBuffer, kLargeBuffer);
    Check(whole.end == switch_status::kNoMoreSwitches || whole.end == switch_status::kNoArguments ||
          whole.end == switch_status::kSyntaxError);
    Check(whole.end != switch_status::kSyntaxError || whole.handedOut.empty());
    Check(UpToNul(line).size() < kLargeBuffer || whole.end == switch_status::kSyntaxError);
    for (const Switch& handed : whole.handedOut) {
        Check(!handed.name.empty());
        Check(std::none_of(handed.name.begin(), handed.name.end(), IsSwitchDelimiter));
    }
    // The next enumeration starts afresh and finds the same.
    Check(Enumerate(line.c_str(), kLargeBuffer, kLargeBuffer) == whole);

    // Small buffers get the same switches, cut.
    auto nameSize = static_cast<uint32_t>(1 + seed % 5);
    auto valueSize = static_cast<uint32_t>(1 + seed / 5 % 7);
    Switches cut = Enumerate(line.c_str(), nameSize, valueSize);
    Check(cut.end == whole.end && cut.handedOut.size() == whole.handedOut.size());
    for (size_t i = 0; i < cut.handedOut.size(); ++i) {
        Check(cut.handedOut[i].name == whole.handedOut[i].name.substr(0, nameSize - 1));
        Check(cut.handedOut[i].value == whole.handedOut[i].value.substr(0, valueSize - 1));
    }

    // The process command line, as the program reads it, gives the same switches, and the run
    // options see the split's arguments.
    test::TestPc pc(line);
    Check(Enumerate(nullptr, kLargeBuffer, kLargeBuffer) == whole);
    std::vector<std::u16string> arguments = SplitCommandLine(line, pc.machine.identity.programPath);
    bool holdQueue =
        std::find(arguments.begin() + 1, arguments.end(), u"-holdqueue") != arguments.end();
    Check(ReadRunOptions().holdQueue == holdQueue);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string line = WidenAnsi(std::string_view(reinterpret_cast<const char*>(data), size));
    CheckSplit(line);
    CheckQuoting(line);
    CheckSwitches(line, size);
    return 0;
}
