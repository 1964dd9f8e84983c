/*
 * Helps SETUP build and run the commands it launches. It reads and length-checks ini values,
 * expands "%s" patterns with the program's folder or with the folder above the agent's registered
 * install path, and splits a command into program and arguments. It then turns the command into a
 * quoted command line whose application is a full path. Each built text goes through FitsBuffer,
 * which traces and fails when a text reaches its buffer size; the Status-returning helpers then
 * give kFilenameExcedRange. CommandToRun carries the application and the whole command line to
 * RunCommand.
 */
#include "setup/setup_support.h"

#include <memory>

#include "common/bytes.h"
#include "common/text.h"
#include "platform/platform.h"
#include "support/process_services.h"
#include "support/trace.h"

namespace orbhelm {

namespace {

// The key is read under the local machine with the 64-bit view requested, so a 32-bit build reads
// the same key as a 64-bit one.
constexpr char16_t kAgentPluginKey[] =
    u"SOFTWARE\\Brenlow\\Brenlow Agent\\Plugin Objects\\Agents\\OOBAgent";
constexpr char16_t kInstallPathValue[] = u"Install Path";

// CreateProcessW takes at most 32,767 characters, terminator included.
constexpr size_t kCommandLineSize = 32767;

// "C:\a\\" becomes "C:\a", and a text made only of backslashes becomes empty.
std::u16string_view WithoutTrailingBackslashes(std::u16string_view text) {
    while (!text.empty() && text.back() == u'\\') {
        text.remove_suffix(1);
    }
    return text;
}

// "Install Path" as the agent writes it: a string of any of the three string types, never
// expanded; empty when it cannot be read.
std::u16string ReadInstallPath() {
    // value.data is read as UTF-16LE and cut at its first NUL, so a multi-string value gives only
    // its first string.
    std::unique_ptr<platform::RegistryKey> key;
    if (platform::registry().OpenKey(
            platform::RootKey::LocalMachine, kAgentPluginKey,
            platform::key_access::kRead | platform::key_access::kWow64_64Key,
            key) != error::kSuccess) {
        return {};
    }
    platform::RegistryValue value;
    if (key->QueryValue(kInstallPathValue, value) != error::kSuccess ||
        (value.type != platform::value_type::kSz && value.type != platform::value_type::kExpandSz &&
         value.type != platform::value_type::kMultiSz)) {
        return {};
    }
    return std::u16string(UpToNul(Utf16LeText(value.data)));
}

// A full path here is a drive letter with ":\" or anything starting with two backslashes; "C:foo"
// and "\foo" are not full.
bool IsFullPath(std::u16string_view path) {
    bool drive = path.size() >= 3 && path[1] == u':' && path[2] == u'\\' &&
                 ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'));
    return drive || path.starts_with(u"\\\\");
}

// The trailing backslash is kept, so names can be appended directly; a module path with no
// backslash gives an empty folder, since npos + 1 is 0.
std::u16string ProgramFolder() {
    std::u16string modulePath;
    platform::process().GetModuleFileName(modulePath);
    return modulePath.substr(0, modulePath.find_last_of(u'\\') + 1);
}

// rest is appended as it is and so carries its own leading blank; run changes only when the
// command line fits.
Status Quoted(std::u16string application, std::u16string_view rest, CommandToRun& run) {
    std::u16string commandLine = u"\"" + application + u"\"" + std::u16string(rest);
    if (!FitsBuffer(u"Command", commandLine, kCommandLineSize)) {
        return error::kFilenameExcedRange;
    }
    run = {std::move(application), std::move(commandLine)};
    return error::kSuccess;
}

}  // namespace

// size counts the terminator, so with 260 a text fits only up to 259 characters.
bool FitsBuffer(std::u16string_view what, std::u16string_view text, size_t size) {
    if (text.size() < size) {
        return true;
    }
    Trace(kTraceProgress, u"%s does not fit its %u characters: %s\n", what,
          static_cast<uint32_t>(size), text);
    return false;
}

Status ReadSetupValue(std::u16string_view iniFile, std::u16string_view section,
                      std::u16string_view key, size_t size, std::u16string& value) {
    // One character more than the buffer shows whether the value was cut.
    platform::profile().GetPrivateProfileString(section, key, u"", value,
                                                static_cast<uint32_t>(size + 1), iniFile);
    // value keeps what was read even on failure. With size 10, a value of 10 or more characters
    // fails, since it may have been cut.
    return FitsBuffer(key, value, size) ? error::kSuccess : error::kFilenameExcedRange;
}

// True for a 64-bit program, and otherwise whatever IsWow64 reports.
bool UseKeysOf64BitWindows() { return platform::process().Is64BitProgram() || IsWow64(); }

// Every "%s" becomes folder and "%%" becomes "%"; any other "%" is copied. "%sbin\%%x" with
// "C:\P\" gives "C:\P\bin\%x".
std::u16string ApplyPattern(std::u16string_view pattern, std::u16string_view folder) {
    std::u16string result;
    for (size_t i = 0; i < pattern.size(); ++i) {
        std::u16string_view next = pattern.substr(i, 2);
        if (next == u"%s") {
            result += folder;
            ++i;
        } else if (next == u"%%") {
            result += u'%';
            ++i;
        } else {
            result += pattern[i];
        }
    }
    return result;
}

Status ExpandProgramFolder(std::u16string_view pattern, std::u16string& expanded) {
    expanded = ApplyPattern(pattern, ProgramFolder());
    return FitsBuffer(u"Expanded pattern", expanded, kCommandValueSize)
               ? error::kSuccess
               : error::kFilenameExcedRange;
}

// The last name is dropped from the install path: "D:\Agent\Plugins\x.dll" gives
// "D:\Agent\Plugins\", and the pattern "%sData" then gives "D:\Agent\Plugins\Data\". An unreadable
// value leaves just "\".
Status GetAgentDestinationPath(std::u16string_view pattern, std::u16string& folder) {
    std::u16string installPath = ReadInstallPath();
    if (!FitsBuffer(kInstallPathValue, installPath, kFolderSize)) {
        return error::kFilenameExcedRange;
    }
    size_t lastBackslash = installPath.find_last_of(u'\\');
    std::u16string_view agentFolder(installPath);
    agentFolder = lastBackslash == std::u16string::npos ? std::u16string_view()
                                                        : agentFolder.substr(0, lastBackslash);
    std::u16string pluginFolder = std::u16string(WithoutTrailingBackslashes(agentFolder)) + u"\\";
    Trace(kTraceProgress, u"Founded OOB Agent Install path  is %s\n", pluginFolder);
    folder = WithBackslash(ApplyPattern(pattern, pluginFolder));
    return FitsBuffer(u"Destination folder", folder, kFolderSize) ? error::kSuccess
                                                                  : error::kFilenameExcedRange;
}

// The path runs from the letter before the first ":\" up to the next double quote: `msiexec /i
// "C:\pkg\a.msi" /q` gives "C:\pkg\a.msi". With no match, the path is empty and the result is
// still success; only a path that is too long fails.
Status ExtractPackagePath(std::u16string_view command, std::u16string& packagePath) {
    packagePath.clear();
    size_t colon = command.find(u":\\");
    if (colon == std::u16string_view::npos || colon == 0) {
        return error::kSuccess;
    }
    char16_t drive = command[colon - 1];
    if (!((drive >= u'A' && drive <= u'Z') || (drive >= u'a' && drive <= u'z'))) {
        return error::kSuccess;
    }
    size_t quote = command.find(u'"', colon);
    if (quote == std::u16string_view::npos) {
        return error::kSuccess;
    }
    std::u16string_view path = command.substr(colon - 1, quote - colon + 1);
    if (!FitsBuffer(u"Package path", path, kFolderSize)) {
        return error::kFilenameExcedRange;
    }
    packagePath = path;
    return error::kSuccess;
}

// An empty text becomes "\".
std::u16string WithBackslash(std::u16string_view text) {
    return std::u16string(text) + (text.ends_with(u'\\') ? u"" : u"\\");
}

// For `"C:\a b\x.exe" /q`, the program is "C:\a b\x.exe" and the rest is " /q"; an unquoted rest
// keeps its leading blank too. With no closing quote, everything after the opening quote is the
// program.
CommandParts SplitCommand(std::u16string_view command) {
    if (command.starts_with(u'"')) {
        size_t close = command.find(u'"', 1);
        if (close == std::u16string_view::npos) {
            return {command.substr(1), {}};
        }
        return {command.substr(1, close - 1), command.substr(close + 1)};
    }
    size_t blank = command.find_first_of(u" \t");
    if (blank == std::u16string_view::npos) {
        return {command, {}};
    }
    return {command.substr(0, blank), command.substr(blank)};
}

// folder is prefixed as it is, so it must already end in a backslash.
Status CommandInFolder(std::u16string_view folder, std::u16string_view command, CommandToRun& run) {
    CommandParts parts = SplitCommand(command);
    return Quoted(std::u16string(folder) + std::u16string(parts.program), parts.rest, run);
}

// A full path is used as it is; "msiexec" or "msiexec.exe", in any case, becomes the system
// folder's msiexec.exe; any other program is taken from SETUP's own folder, so "setup.exe /s" runs
// "<program folder>setup.exe".
Status InstallerCommand(std::u16string_view command, CommandToRun& run) {
    CommandParts parts = SplitCommand(command);
    if (IsFullPath(parts.program)) {
        return Quoted(std::u16string(parts.program), parts.rest, run);
    }
    if (EqualsIgnoreCase(parts.program, u"msiexec") ||
        EqualsIgnoreCase(parts.program, u"msiexec.exe")) {
        run = MsiexecCommand(parts.rest);
        return FitsBuffer(u"Command", run.commandLine, kCommandLineSize)
                   ? error::kSuccess
                   : error::kFilenameExcedRange;
    }
    return Quoted(ProgramFolder() + std::u16string(parts.program), parts.rest, run);
}

// arguments are appended unchecked; callers check the length.
CommandToRun MsiexecCommand(std::u16string_view arguments) {
    std::u16string systemFolder;
    platform::files().GetSystemDirectory(systemFolder);
    std::u16string application = WithBackslash(systemFolder) + u"msiexec.exe";
    return {application, u"\"" + application + u"\"" + std::u16string(arguments)};
}

Status RunCommand(const CommandToRun& command, uint32_t& exitCode) {
    // exitCode is zeroed before the process is run.
    exitCode = 0;
    return RunProcess(&command.application, command.commandLine, true, 0, &exitCode);
}

}  // namespace orbhelm
