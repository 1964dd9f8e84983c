// Windows command-line rules, imitated for the host: splitting as CommandLineToArgvW does,
// quoting so that the split gives the argument back, and the argument text that wWinMain
// receives. Portable code: the Windows tests run it beside the real API.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orbhelm::platform::host {

// CommandLineToArgvW. An empty line yields the program path alone, as Windows gives it.
std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine,
                                             std::u16string_view programPath);

// The argument as it must stand on a command line for SplitCommandLine to return it.
std::u16string QuoteArgument(std::u16string_view argument);

// The command line without the program name and the blanks after it (wWinMain's lpCmdLine).
std::u16string ArgumentTextOf(std::u16string_view commandLine);

}  // namespace orbhelm::platform::host
