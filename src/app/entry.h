// The program's one entry, behind the host main and the Windows wWinMain: it hands a run
// under WOW64 to the 64-bit build, or parses MODE, FILE and OUT and runs that mode. Returns
// the process exit code.
#pragma once

#include <cstdint>
#include <string>

#include "common/run_options.h"

namespace orbhelm {

// `argumentText` is the command line without the program name, as wWinMain receives it.
int32_t ProgramMain(const std::u16string& argumentText);

// The options of the process command line; "-holdqueue" is matched exactly, letter case
// included.
RunOptions ReadRunOptions();

}  // namespace orbhelm
