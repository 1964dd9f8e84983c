// MGMTSETUP: installs the Broadcom management agent as a Windows service: copies its files
// from the setup package into the agent's folder, registers the service and starts it.
#include "app/mode.h"
#include "common/text.h"
#include "detect/asf_detector.h"
#include "platform/platform.h"
#include "setup/agent_service.h"
#include "setup/folder_tree.h"
#include "setup/setup_support.h"
#include "support/trace.h"

namespace orbhelm {

namespace {

// Holds the six values of the ini file's "Setup" section. `locationFolder` is expanded into the
// folder the files are copied from, `destinationPath` into the agent's folder, and `copyList` is
// the comma-separated list that CopyFiles walks.
struct ManagementAgentSetup {
    std::u16string serviceName;
    std::u16string destinationPath;
    std::u16string installCommand;
    std::u16string removeCommand;
    std::u16string locationFolder;
    std::u16string copyList;
};

Status ReadManagementAgentSetup(const std::u16string& iniFile, ManagementAgentSetup& setup) {
    // When UseKeysOf64BitWindows is true, only the location folder and the copy list switch to
    // their "64" keys. The service name and both commands share one key for both cases.
    bool wow64Keys = UseKeysOf64BitWindows();
    struct Key {
        std::u16string_view name;
        size_t size;
        std::u16string* value;
    };
    // Each entry ties a key name to the size limit passed to ReadSetupValue and to the field it
    // fills.
    const Key keys[] = {
        {u"ServiceName", kServiceNameSize, &setup.serviceName},
        {u"DestinationPath", kFolderPatternSize, &setup.destinationPath},
        {u"ServiceInstallCmd", kListOrCommandSize, &setup.installCommand},
        {u"ServiceRemoveCmd", kListOrCommandSize, &setup.removeCommand},
        {wow64Keys ? u"LocationFolder64" : u"LocationFolder", kFolderPatternSize,
         &setup.locationFolder},
        {wow64Keys ? u"CopyListFiles64" : u"CopyListFiles", kListOrCommandSize, &setup.copyList},
    };
    // The keys are read in table order, and the first failing read's status is returned at once.
    // In that case the later fields stay unread and the struct is only partly filled.
    for (const Key& key : keys) {
        if (Status status = ReadSetupValue(iniFile, u"Setup", key.name, key.size, *key.value);
            status != error::kSuccess) {
            return status;
        }
    }
    return error::kSuccess;
}

// The agent of another folder is removed first; its folder only when its remove command
// succeeded.
void RemoveAgentOfAnotherFolder(const std::u16string& targetFolder,
                                const std::u16string& removeCommand) {
    // The current directory is set to `targetFolder` before the remove command is resolved against
    // that folder. If CommandInFolder fails, nothing runs and nothing is reported to the caller.
    platform::files().SetCurrentDirectory(targetFolder);
    CommandToRun remove;
    if (CommandInFolder(targetFolder, removeCommand, remove) != error::kSuccess) {
        return;
    }
    Trace(kTraceProgress, u"Broadcom Agent service remove as: %s", remove.commandLine);
    uint32_t exitCode = 0;
    // The folder is deleted only when the command both started and exited with 0. In every other
    // case it stays, and the caller goes on with the setup anyway.
    if (RunCommand(remove, exitCode) == error::kSuccess && exitCode == 0) {
        RemoveFolder(targetFolder);
    }
}

// Copies the names of the comma-separated list, empty ones skipped and blanks kept: 0, or the
// error of the first copy that failed.
Status CopyFiles(std::u16string_view list, const std::u16string& sourceFolder,
                 const std::u16string& targetFolder) {
    // Example: for "a.dll,,b.exe" the loop copies "a.dll", skips the empty name and copies
    // "b.exe". A trailing comma leaves an empty rest, which ends the loop.
    while (!list.empty()) {
        size_t comma = list.find(u',');
        std::u16string_view name = list.substr(0, comma);
        // Without a comma, substr(0, npos) takes the whole rest as the name, and the list is
        // emptied so this is the last pass.
        list = comma == std::u16string_view::npos ? std::u16string_view() : list.substr(comma + 1);
        if (name.empty()) {
            continue;
        }
        // Names are appended to the folder strings with no separator added here. This is why the
        // caller gives the source folder a trailing backslash.
        std::u16string source = sourceFolder + std::u16string(name);
        std::u16string target = targetFolder + std::u16string(name);
        // Both full paths must fit kCopyPathSize. If one does not, the whole list stops, and files
        // copied on earlier passes stay in place.
        if (!FitsBuffer(u"Source path", source, kCopyPathSize) ||
            !FitsBuffer(u"Target path", target, kCopyPathSize)) {
            return error::kFilenameExcedRange;
        }
        // The first copy that fails ends the loop with its status. Earlier copies are not undone.
        if (Status status = platform::files().CopyFile(source, target, false);
            status != error::kSuccess) {
            Trace(kTraceProgress, u"Unable to copy file : %s", source);
            Trace(kTraceProgress, u"error : %d", status);
            return status;
        }
    }
    return error::kSuccess;
}

// Registers the service with its install command and starts it; the start's answer does not
// count.
Status RegisterAndStartService(const ManagementAgentSetup& setup,
                               const std::u16string& targetFolder) {
    platform::files().SetCurrentDirectory(targetFolder);
    CommandToRun install;
    // Each failure before the start returns at once: resolving the command, launching it, or a
    // non-zero exit code. In any of these cases the service is not started.
    if (Status status = CommandInFolder(targetFolder, setup.installCommand, install);
        status != error::kSuccess) {
        return status;
    }
    Trace(kTraceProgress, u"Try to register the service: %s", install.commandLine);
    uint32_t exitCode = 0;
    if (Status status = RunCommand(install, exitCode); status != error::kSuccess) {
        return status;
    }
    if (exitCode != 0) {
        Trace(kTraceProgress, u"Error at register the service: %d", exitCode);
        return Status{exitCode};  // the command's exit code stands as the failure
    }
    Trace(kTraceProgress, u"Try to start the service: %s", setup.serviceName);
    StartServiceAndWait(setup.serviceName);
    return error::kSuccess;
}

}  // namespace

// Only a failed detection stops the run before the ini file is read. A non-Broadcom or non-DASH
// adapter is just traced.
int32_t RunManagementSetupMode(const ModeRequest& request) {
    Trace(kTraceProgress, u"Running Broadcom Management Agent setup:");
    AsfDetector detector;
    if (!DetectAndPrintCapabilities(detector)) {
        Trace(kTraceProgress, u"DASH/ASF detection failed.");
        return kDetectionFailed;
    }
    if (detector.GetVendor() != kVendorBroadcomDash || !detector.IsDashCapable()) {
        Trace(kTraceProgress,
              u"Not DASH capable NIC, nevertheless Management Agent will installed");
    }
    ManagementAgentSetup setup;
    std::u16string sourceFolder;
    std::u16string targetFolder;
    // The three reads run in a chain, and the first failing status becomes the exit code.
    Status status = ReadManagementAgentSetup(request.file, setup);
    if (status == error::kSuccess) {
        status = ExpandProgramFolder(setup.locationFolder, sourceFolder);
    }
    if (status == error::kSuccess) {
        status = GetAgentDestinationPath(setup.destinationPath, targetFolder);
    }
    if (status != error::kSuccess) {
        return static_cast<int32_t>(status);
    }
    // A trailing backslash is needed because CopyFiles appends each name directly to this folder.
    sourceFolder = WithBackslash(sourceFolder);
    Trace(kTraceProgress, u"Setup location folder: %s", sourceFolder);
    // This trace prints the unexpanded destination pattern, not `targetFolder`.
    Trace(kTraceProgress, u"Setup destination folder: %s", setup.destinationPath);
    // Nothing is copied, registered or run unless the destination is a folder of its own.
    if (status = CheckFullFolderPath(targetFolder); status != error::kSuccess) {
        return static_cast<int32_t>(status);
    }

    // If the existing service already runs from `targetFolder` (compared ignoring case), the run
    // ends with kServiceAlreadyExists and nothing is copied. Otherwise the removal step runs, and
    // its outcome does not stop the setup.
    if (ServiceExists(setup.serviceName) == kServiceAlreadyExists) {
        Trace(kTraceProgress, u"Broadcom Agent service exist");
        if (EqualsIgnoreCase(GetServiceFolder(setup.serviceName), targetFolder)) {
            return static_cast<int32_t>(kServiceAlreadyExists);
        }
        RemoveAgentOfAnotherFolder(targetFolder, setup.removeCommand);
    }
    if (status = CreateDirectoryTree(targetFolder); status != error::kSuccess) {
        Trace(kTraceProgress, u"Unable to create destination folder : %s", targetFolder);
        return static_cast<int32_t>(status);
    }
    // The service is registered only when every listed file was copied.
    status = CopyFiles(setup.copyList, sourceFolder, targetFolder);
    if (status == error::kSuccess) {
        status = RegisterAndStartService(setup, targetFolder);
    }
    return static_cast<int32_t>(status);
}

}  // namespace orbhelm
