// What the setup modes share: the setup ini file and its patterns, the agent's folder, the
// package path of an installer command, and the commands they start. A text that does not fit
// the buffer it is composed in is refused (ERROR_FILENAME_EXCED_RANGE, 206), never used cut.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/status.h"

namespace orbhelm {

// Exit codes of the setup modes.
inline constexpr int32_t kDetectionFailed = 20001;
inline constexpr Status kServiceAlreadyExists{20010};

// Buffer sizes in characters, terminator included.
inline constexpr size_t kCommandValueSize = 4096;
inline constexpr size_t kServiceNameSize = 256;
inline constexpr size_t kFolderPatternSize = 1024;
inline constexpr size_t kListOrCommandSize = 2048;
inline constexpr size_t kFolderSize = 520;
inline constexpr size_t kCopyPathSize = 2048;

// True when `text` fits a buffer of `size` characters; otherwise traces
// "<what> does not fit its <size> characters: <text>".
bool FitsBuffer(std::u16string_view what, std::u16string_view text, size_t size);

// A string key of the setup ini file (empty when missing): 0, or 206 when the value does not
// fit `size`.
Status ReadSetupValue(std::u16string_view iniFile, std::u16string_view section,
                      std::u16string_view key, size_t size, std::u16string& value);

// The "...64" keys are read by the 64-bit build, and by the 32-bit one under WOW64.
bool UseKeysOf64BitWindows();

// A folder pattern of the ini file applied: each "%s" becomes the folder, "%%" becomes "%",
// every other character is copied. The text never reaches a formatter.
std::u16string ApplyPattern(std::u16string_view pattern, std::u16string_view folder);

// The pattern applied to the program's own folder (ending in a backslash), in a buffer of 4096
// characters.
Status ExpandProgramFolder(std::u16string_view pattern, std::u16string& expanded);

// The target folder: the "DestinationPath" pattern applied to the agent's plug-in folder (from
// the registry), ending in a backslash, in a buffer of 520 characters.
Status GetAgentDestinationPath(std::u16string_view pattern, std::u16string& folder);

// The package path of an installer command: from the drive letter before the first ":\" up to
// the next double quote; empty when either is missing. 206 when longer than 519 characters.
Status ExtractPackagePath(std::u16string_view command, std::u16string& packagePath);

// `text` with a backslash appended when it does not end in one.
std::u16string WithBackslash(std::u16string_view text);

// A command as it is started: the program's full path as the application name, and the
// command line with that path in quotes, so that no search picks another program.
struct CommandToRun {
    std::u16string application;
    std::u16string commandLine;
};

// The first token of a command, in quotes or up to the first blank, and what follows it.
struct CommandParts {
    std::u16string_view program;
    std::u16string_view rest;
};
CommandParts SplitCommand(std::u16string_view command);

// A command of the ini file that names a program of `folder` (the service commands).
[[nodiscard]] Status CommandInFolder(std::u16string_view folder, std::u16string_view command,
                                     CommandToRun& run);
// An installer command: a full path is taken as it is; "msiexec" is the Windows Installer of
// the system folder; any other bare or relative name lies in the program's own folder.
[[nodiscard]] Status InstallerCommand(std::u16string_view command, CommandToRun& run);
// msiexec.exe of the system folder with these arguments.
CommandToRun MsiexecCommand(std::u16string_view arguments);

// Runs the command and waits for it: 0 and the exit code, or the error of starting it.
Status RunCommand(const CommandToRun& command, uint32_t& exitCode);

}  // namespace orbhelm
