// MGMTCLEANUP: removes the Broadcom management agent's service and folder.
#include "app/mode.h"
#include "platform/platform.h"
#include "setup/agent_service.h"
#include "setup/folder_tree.h"
#include "setup/setup_support.h"

namespace orbhelm {

// Reads the destination path, service name and remove command from the Setup section of the
// request's file, in that order. The first failed read stops the rest and becomes the exit code.
int32_t RunManagementCleanupMode(const ModeRequest& request) {
    std::u16string destinationPath;
    std::u16string serviceName;
    std::u16string removeCommand;
    std::u16string targetFolder;
    Status status = ReadSetupValue(request.file, u"Setup", u"DestinationPath", kFolderPatternSize,
                                   destinationPath);
    if (status == error::kSuccess) {
        status =
            ReadSetupValue(request.file, u"Setup", u"ServiceName", kServiceNameSize, serviceName);
    }
    if (status == error::kSuccess) {
        status = ReadSetupValue(request.file, u"Setup", u"ServiceRemoveCmd", kListOrCommandSize,
                                removeCommand);
    }
    if (status == error::kSuccess) {
        status = GetAgentDestinationPath(destinationPath, targetFolder);
    }
    if (status != error::kSuccess) {
        return static_cast<int32_t>(status);
    }
    // The cleanup goes on only when the service exists; any other status, success included, is
    // returned as the exit code.
    if (status = ServiceExists(serviceName); status != kServiceAlreadyExists) {
        return static_cast<int32_t>(status);
    }
    // Nothing is unregistered or removed unless the whole folder may go.
    if (status = CheckRemovableFolder(targetFolder); status != error::kSuccess) {
        return static_cast<int32_t>(status);
    }
    platform::files().SetCurrentDirectory(targetFolder);
    CommandToRun remove;
    // Neither a remove command that cannot be resolved nor that command's exit code stops the
    // folder removal.
    if (CommandInFolder(targetFolder, removeCommand, remove) == error::kSuccess) {
        uint32_t exitCode = 0;
        RunCommand(remove, exitCode);
    }
    // The exit code is the status of the folder removal.
    return static_cast<int32_t>(RemoveFolder(targetFolder));
}

}  // namespace orbhelm
