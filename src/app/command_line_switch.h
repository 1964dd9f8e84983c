// The switch tokenizer of the command line: /NAME=VALUE, -NAME:VALUE, /NAME "quoted" values.
// Callers enumerate with repeated calls while the status is below 2; the state of the
// enumeration is process-wide and the function is not reentrant.
#pragma once

#include <cstdint>

#include "common/status.h"

namespace orbhelm {

namespace switch_status {
inline constexpr Status kHandedOut{0};
inline constexpr Status kNoMoreSwitches{0x8FA00000};
inline constexpr Status kNoArguments{0x8FA00001};
inline constexpr Status kSyntaxError = error::kInvalidCommandLine;
inline constexpr Status kMissingBuffer = error::kInvalidParameter;
}  // namespace switch_status

inline constexpr uint32_t kMaxSwitches = 64;

// `commandLine` null means the process command line. A line longer than the tokenizer's
// copies (4,095 characters) is a syntax error. The name and value are copied cut to their
// buffer size - 1 characters and NUL-terminated.
Status GetCommandLineSwitch(const char16_t* commandLine, char16_t* name, uint32_t nameSize,
                            char16_t* value, uint32_t valueSize);

}  // namespace orbhelm
