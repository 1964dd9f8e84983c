// SETUP: installs the vendor agent of an Intel ASF system with the installer command of the
// setup ini file, guarded by the version of the product already installed.
#include "app/mode.h"
#include "detect/asf_detector.h"
#include "platform/platform.h"
#include "setup/msi_utils.h"
#include "setup/setup_support.h"
#include "support/trace.h"

namespace orbhelm {

namespace {

// Returns true only when detection succeeds, the vendor is Intel, the system is ASF capable and
// the ASF level is exactly 2. Every other case is traced and makes the SETUP mode exit with 0.
bool IsIntelAsfSystem() {
    AsfDetector detector;
    if (!DetectAndPrintCapabilities(detector)) {
        Trace(kTraceProgress,
              u"ASF detection failed. Still returning 0 to continue with ZTC agent install");
        return false;
    }
    if (detector.GetVendor() != kVendorIntel) {
        Trace(kTraceProgress,
              u"Detected non Intel vendor. Still returning 0 to continue with ZTC agent install");
        return false;
    }
    if (!detector.IsAsfCapable() || detector.GetAsfLevel() != 2) {
        Trace(kTraceProgress,
              u"Not asf capable system. Returning 0 to continue with installation of ZTC agent");
        return false;
    }
    Trace(kTraceProgress, u"ASF vendor: %d", detector.GetVendor());
    return true;
}

// A missing key reads as 0 and so gives false; any non-zero integer gives true.
bool ReadOption(const std::u16string& iniFile, std::u16string_view key) {
    return platform::profile().GetPrivateProfileInt(u"Options", key, 0, iniFile) != 0;
}

}  // namespace

int32_t RunSetupMode(const ModeRequest& request) {
    Trace(kTraceProgress, u"Running ASF Agent setup:");
    // On a system that is not Intel ASF, the ini file is never read.
    return IsIntelAsfSystem() ? InstallVendorAgent(request.file) : 0;
}

int32_t InstallVendorAgent(const std::u16string& iniFile) {
    std::u16string key = UseKeysOf64BitWindows() ? u"Intel64" : u"Intel";
    std::u16string value;
    if (Status status = ReadSetupValue(iniFile, u"Setup", key, kCommandValueSize, value);
        status != error::kSuccess) {
        return static_cast<int32_t>(status);
    }
    Trace(kTraceProgress, u"Setup key: %s", key);
    Trace(kTraceProgress, u"Setup value: %s", value);
    // An empty value ends the run with exit code 1, before any command is built.
    if (value.empty()) {
        Trace(kTraceProgress, u"Unable to find value by setup_key for further installation.");
        Trace(kTraceProgress,
              u"Possible ,syntax error in ini file. Stop installation at that point because setup "
              u"package seems to be corrupted.");
        return 1;
    }
    // `runSetup` starts as true. Only CheckInstalledProduct can clear it, and only when a package
    // path was found.
    bool runSetup = true;
    bool allowUpgrade = ReadOption(iniFile, u"Upgrade");
    bool allowDowngrade = ReadOption(iniFile, u"Downgrade");

    std::u16string command;
    std::u16string packagePath;
    CommandToRun installer;
    // Expanding the value, extracting the package path and building the installer run in a chain.
    // The first failing status becomes the exit code.
    Status status = ExpandProgramFolder(value, command);
    if (status == error::kSuccess) {
        status = ExtractPackagePath(command, packagePath);
    }
    if (status == error::kSuccess) {
        status = InstallerCommand(command, installer);
    }
    if (status != error::kSuccess) {
        return static_cast<int32_t>(status);
    }
    // With no package path there is no version check, so the installer always runs.
    if (!packagePath.empty()) {
        CheckInstalledProduct(packagePath, allowUpgrade, allowDowngrade, runSetup);
    }
    if (!runSetup) {
        return 0;
    }
    Trace(kTraceProgress, u"Running setup: %s", installer.commandLine);
    uint32_t exitCode = 0;
    status = RunCommand(installer, exitCode);
    // A failed launch returns ToCode of its status; otherwise the installer's own exit code is
    // passed through.
    return static_cast<int32_t>(status != error::kSuccess ? ToCode(status) : exitCode);
}

}  // namespace orbhelm
