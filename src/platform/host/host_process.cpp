/*
 * Answers process calls from a shared Machine. CreateProcess looks up the first program-table
 * entry whose image and arguments match, calls Use for the parts its effects will change, saves,
 * and records the command in the outbox. It then applies the entry's effects and returns a handle
 * that has already finished, carrying the entry's exit code. Tokens edit the privilege list of the
 * machine's identity in place, so later tokens see earlier adjustments. Environment, computer
 * name, memory and module path answers read the identity, and each call first asks the fault plan
 * whether its Windows name fails.
 */
#include "platform/host/host_process.h"

#include <unistd.h>

#include <algorithm>
#include <unordered_map>

#include "common/text.h"
#include "platform/host/command_line.h"
#include "platform/host/host_files.h"
#include "platform/host/machine/machine_folder.h"

namespace orbhelm::platform::host {

namespace {

// A program that has already run to its end: the table decided its exit code.
class FinishedProcess : public ProcessHandle {
public:
    FinishedProcess(FaultPlan& faults, uint32_t id, uint32_t exitCode)
        : faults_(faults), id_(id), exitCode_(exitCode) {}
    // The timeout is ignored: the run has already ended, so every wait is satisfied at once unless
    // the planned failure applies.
    uint32_t Wait(uint32_t, Status& error) override {
        if (faults_.Fails("WaitForSingleObject")) {
            error = error::kInvalidHandle;
            return wait::kFailed;
        }
        return wait::kObject0;
    }
    Status GetExitCode(uint32_t& exitCode) override {
        if (faults_.Fails("GetExitCodeProcess")) {
            return error::kAccessDenied;
        }
        exitCode = exitCode_;
        return error::kSuccess;
    }
    uint32_t Id() const override { return id_; }

private:
    // Held by reference: the fault plan must outlive every handle given out.
    FaultPlan& faults_;
    uint32_t id_;
    uint32_t exitCode_;
};

// A token over the machine's identity, so both reads and adjustments act directly on its privilege
// list.
class HostToken : public AccessToken {
public:
    explicit HostToken(Machine& machine) : machine_(machine), identity_(machine.identity) {}

    Status GetPrivileges(std::vector<Privilege>& privileges) override {
        if (machine_.faults.Fails("GetTokenInformation")) {
            return error::kAccessDenied;
        }
        privileges.clear();
        // Each held privilege becomes a luid and attribute pair; a name PrivilegeLuid does not
        // know is reported as luid 0, and a disabled privilege gets attributes 0.
        for (const TokenPrivilege& held : identity_.privileges) {
            privileges.push_back(
                {PrivilegeLuid(held.name).value_or(0), held.enabled ? kPrivilegeEnabled : 0u});
        }
        return error::kSuccess;
    }

    // Every change applies to each privilege of its id, the last change of an id winning.
    Status AdjustPrivileges(const std::vector<Privilege>& privileges) override {
        if (machine_.faults.Fails("AdjustTokenPrivileges")) {
            return error::kAccessDenied;
        }
        // The wanted state is gathered per luid first, so a luid repeated in the request resolves
        // to its last entry, e.g. A on then A off leaves A off.
        std::unordered_map<uint64_t, bool> enabled;
        for (const Privilege& change : privileges) {
            enabled[change.luid] = (change.attributes & kPrivilegeEnabled) != 0;
        }
        for (TokenPrivilege& held : identity_.privileges) {
            // A held name with no luid never matches. Only privileges already held change, and a
            // requested luid the token lacks is skipped, yet the call still succeeds.
            std::optional<uint64_t> luid = PrivilegeLuid(held.name);
            auto found = luid ? enabled.find(*luid) : enabled.end();
            if (found != enabled.end()) {
                held.enabled = found->second;
            }
        }
        return error::kSuccess;
    }

private:
    Machine& machine_;
    Identity& identity_;
};

// The program CreateProcessW starts: the application name, or else the first token of the
// command line, quoted or up to the first blank.
std::u16string ImageOf(const std::u16string* applicationName, std::u16string_view commandLine) {
    if (applicationName != nullptr) {
        return *applicationName;
    }
    // A quoted token ends at the next quote; with no closing quote, find gives npos and npos - 1
    // stays huge, so substr takes the rest, e.g. "C:\a b\x.exe" -y gives C:\a b\x.exe.
    if (!commandLine.empty() && commandLine[0] == u'"') {
        return std::u16string(commandLine.substr(1, commandLine.find(u'"', 1) - 1));
    }
    // Unquoted, the token runs to the first space or tab, or is the whole line when there is none.
    return std::u16string(commandLine.substr(0, commandLine.find_first_of(u" \t")));
}

// .exe is added only when the last path part has no dot: x gives x.exe, C:\d.d\x gives
// C:\d.d\x.exe, and x.bat stays as it is; with no backslash, npos + 1 wraps to 0 and the whole
// path is checked.
std::u16string WithExtension(std::u16string_view path) {
    std::u16string_view name = path.substr(path.find_last_of(u'\\') + 1);
    return std::u16string(path) + (name.find(u'.') == std::u16string_view::npos ? u".exe" : u"");
}

bool Matches(const ProgramEntry& entry, std::u16string_view image, std::u16string_view arguments) {
    std::u16string wanted = WithExtension(entry.image);
    std::u16string started = WithExtension(image);
    // An entry image with a backslash must equal the whole started path; a bare entry image is
    // compared with just the started file name, so setup matches C:\t\SETUP.EXE, case ignored and
    // extensions added on both sides.
    bool imageMatches =
        wanted.find(u'\\') != std::u16string::npos
            ? EqualsIgnoreCase(wanted, started)
            : EqualsIgnoreCase(
                  wanted, std::u16string_view(started).substr(started.find_last_of(u'\\') + 1));
    // An entry without arguments matches any arguments; otherwise they must be equal exactly, case
    // included.
    return imageMatches && (!entry.arguments || *entry.arguments == arguments);
}

// "{folder}" in an effect's texts: the started program's folder, ending in a backslash.
std::u16string WithFolder(std::u16string_view text, std::u16string_view image) {
    constexpr std::u16string_view kFolder = u"{folder}";
    // An image without a backslash gives an empty folder, since npos + 1 wraps to 0.
    std::u16string_view folder = image.substr(0, image.find_last_of(u'\\') + 1);
    std::u16string result;
    // Each pass copies the text before the placeholder, then the folder, then drops both from the
    // view, so placeholder text inside the folder is never expanded again; {folder}log.txt with
    // image C:\p\a.exe gives C:\p\log.txt.
    for (size_t at = text.find(kFolder); at != std::u16string_view::npos; at = text.find(kFolder)) {
        result += text.substr(0, at);
        result += folder;
        text.remove_prefix(at + kFolder.size());
    }
    return result + std::u16string(text);
}

// What the program changes on the PC as it runs.
void Apply(Machine& machine, const ProgramEffect& effect, std::u16string_view image) {
    // Both texts are expanded before the kind is chosen, so every kind of effect may use {folder}.
    std::u16string name = WithFolder(effect.name, image);
    std::u16string value = WithFolder(effect.value, image);
    std::vector<MachineService>& services = machine.serviceManager.services;
    std::vector<InstalledProduct>& products = machine.products.products;
    switch (effect.kind) {
        case ProgramEffect::Kind::RegisterService:
            // Registering a name that Find already knows changes nothing and leaves the changed
            // flag as it was.
            if (machine.serviceManager.Find(name) == nullptr) {
                MachineService service;
                service.name = name;
                service.imagePath = value;
                services.push_back(std::move(service));
                machine.serviceManager.changed = true;
            }
            break;
        case ProgramEffect::Kind::RemoveService:
            // The flag is raised only when erase_if removed at least one service, and |= keeps it
            // raised from earlier changes.
            machine.serviceManager.changed |= std::erase_if(services, [&](const auto& service) {
                                                  return EqualsIgnoreCase(service.name, name);
                                              }) != 0;
            break;
        case ProgramEffect::Kind::InstallProduct:
            // Installing a product code that is already present only replaces its version string;
            // in both cases the product list is marked changed.
            if (InstalledProduct* installed = machine.products.Find(name)) {
                installed->versionString = value;
            } else {
                products.push_back({name, value});
            }
            machine.products.changed = true;
            break;
        case ProgramEffect::Kind::UninstallProduct:
            machine.products.changed |= std::erase_if(products, [&](const auto& product) {
                                            return EqualsIgnoreCase(product.productCode, name);
                                        }) != 0;
            break;
        case ProgramEffect::Kind::CreateFile: {
            std::string bytes = ToUtf8(value);
            // The value is written as UTF-8 bytes through HostFiles::Uncounted, replacing the
            // whole file.
            HostFiles::Uncounted(machine).WriteWholeFile(
                name, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
            break;
        }
        case ProgramEffect::Kind::DeleteFile:
            HostFiles::Uncounted(machine).DeleteFile(name);
            break;
    }
}

// The parts of the PC that the program's effects change, read before it starts.
void UseWhatEffectsChange(Machine& machine, const ProgramEntry& entry) {
    // Only service and product effects call Use for a machine file; deleting a file calls
    // UseWhatTellsFilesInUse, and creating one needs nothing beforehand.
    for (const ProgramEffect& effect : entry.effects) {
        switch (effect.kind) {
            case ProgramEffect::Kind::RegisterService:
            case ProgramEffect::Kind::RemoveService:
                machine.Use(MachineFile::Services);
                break;
            case ProgramEffect::Kind::InstallProduct:
            case ProgramEffect::Kind::UninstallProduct:
                machine.Use(MachineFile::Products);
                break;
            case ProgramEffect::Kind::CreateFile:
                break;
            case ProgramEffect::Kind::DeleteFile:
                UseWhatTellsFilesInUse(machine);
                break;
        }
    }
}

}  // namespace

std::optional<std::vector<std::u16string>> HostProcess::CommandLineToArgv(
    std::u16string_view commandLine) {
    // A planned failure gives no result rather than a status; the split also takes the machine's
    // program path.
    if (machine_.faults.Fails("CommandLineToArgvW")) {
        return std::nullopt;
    }
    return SplitCommandLine(commandLine, machine_.identity.programPath);
}

Status HostProcess::CreateProcess(const std::u16string* applicationName,
                                  std::u16string_view commandLine, uint32_t creationFlags,
                                  const StartupInfo&, std::unique_ptr<ProcessHandle>& process) {
    if (machine_.faults.Fails("CreateProcessW")) {
        return error::kAccessDenied;
    }
    // The program table is put into use before it is searched; the first matching entry wins, so
    // table order decides between overlapping entries.
    machine_.Use(MachineFile::Programs);
    std::u16string image = ImageOf(applicationName, commandLine);
    std::u16string arguments = ArgumentTextOf(commandLine);
    auto entry = std::find_if(machine_.programs.begin(), machine_.programs.end(),
                              [&](const ProgramEntry& e) { return Matches(e, image, arguments); });
    if (entry != machine_.programs.end()) {
        // Use is called for the parts the effects will change before the save below.
        UseWhatEffectsChange(machine_, *entry);
    }
    // The program started sees, and may report, what the run changed so far.
    if (!SaveBeforeReporting(machine_)) {
        // When this save fails, the command is neither recorded nor run.
        return error::kAccessDenied;
    }
    // The command is recorded even for an unknown program or one with a start error; effects are
    // applied only after a successful start.
    machine_.outbox.RecordCommand({applicationName ? std::optional(*applicationName) : std::nullopt,
                                   std::u16string(commandLine), creationFlags});
    if (entry == machine_.programs.end()) {
        return error::kFileNotFound;
    }
    // An entry may be set to fail its start with a chosen status, and its effects are then
    // skipped.
    if (entry->startError != error::kSuccess) {
        return entry->startError;
    }
    for (const ProgramEffect& effect : entry->effects) {
        Apply(machine_, effect, image);
    }
    // What another program did stays done whatever becomes of this run; should it not be
    // written now, the next report writes it first.
    SaveBeforeReporting(machine_);
    // Ids count up from 4000 for each HostProcess, one per successful start: 4000, 4001 and so on.
    process = std::make_unique<FinishedProcess>(machine_.faults, nextProcessId_++, entry->exitCode);
    return error::kSuccess;
}

Status HostProcess::GetModuleFileName(std::u16string& path) {
    if (machine_.faults.Fails("GetModuleFileNameW")) {
        return error::kNotEnoughMemory;
    }
    path = machine_.identity.programPath;
    return error::kSuccess;
}

void* HostProcess::GetCurrentProcess() {
    // The value -1 as a pointer, the pseudo-handle Windows uses for the current process.
    return reinterpret_cast<void*>(static_cast<intptr_t>(-1));
}

Status HostProcess::OpenProcessToken(uint32_t, std::unique_ptr<AccessToken>& token) {
    if (machine_.faults.Fails("OpenProcessToken")) {
        return error::kAccessDenied;
    }
    token = std::make_unique<HostToken>(machine_);
    return error::kSuccess;
}

Status HostProcess::LookupPrivilegeName(uint64_t luid, std::u16string& name) {
    if (machine_.faults.Fails("LookupPrivilegeNameW")) {
        // A planned failure and an unknown luid give the same status.
        return error::kNoSuchPrivilege;
    }
    std::optional<std::u16string> found = PrivilegeName(luid);
    if (!found) {
        return error::kNoSuchPrivilege;
    }
    name = *found;
    return error::kSuccess;
}

// The real host process and thread ids, not values taken from the machine.
uint32_t HostProcess::GetCurrentProcessId() { return static_cast<uint32_t>(getpid()); }

uint32_t HostProcess::GetCurrentThreadId() { return static_cast<uint32_t>(gettid()); }

Status HostProcess::GetComputerName(std::u16string& name) {
    if (machine_.faults.Fails("GetComputerNameW")) {
        return error::kNotEnoughMemory;
    }
    name = machine_.identity.computerName;
    return error::kSuccess;
}

std::optional<std::u16string> HostProcess::VariableNamed(std::u16string_view name) const {
    // Names match case-insensitively, and the first match in the identity's list wins.
    for (const auto& [variable, text] : machine_.identity.environment) {
        if (EqualsIgnoreCase(variable, name)) {
            return text;
        }
    }
    return std::nullopt;
}

Status HostProcess::GetEnvironmentVariable(std::u16string_view name, std::u16string& value) {
    if (machine_.faults.Fails("GetEnvironmentVariableW")) {
        return error::kEnvironmentVariableNotFound;
    }
    std::optional<std::u16string> found = VariableNamed(name);
    if (!found) {
        return error::kEnvironmentVariableNotFound;
    }
    value = *found;
    return error::kSuccess;
}

// As Windows expands: %NAME% of a variable that is set becomes its value; any other text,
// a name that is not set included, stays as written.
Status HostProcess::ExpandEnvironmentStrings(std::u16string_view text, std::u16string& expanded) {
    if (machine_.faults.Fails("ExpandEnvironmentStringsW")) {
        return error::kNotEnoughMemory;
    }
    expanded.clear();
    size_t i = 0;
    while (i < text.size()) {
        // Only a % followed later by another % starts a name; a % with none after it is copied as
        // text.
        size_t close = text[i] == u'%' ? text.find(u'%', i + 1) : std::u16string_view::npos;
        std::optional<std::u16string> value;
        if (close == std::u16string_view::npos) {
            expanded.push_back(text[i++]);
        } else if ((value = VariableNamed(text.substr(i + 1, close - i - 1)))) {
            expanded += *value;
            i = close + 1;
        } else {
            expanded += text.substr(i, close - i);  // the closing % may open the next name
            i = close;
        }
    }
    return error::kSuccess;
}

Status HostProcess::GlobalMemoryStatus(MemoryStatus& status) {
    if (machine_.faults.Fails("GlobalMemoryStatusEx")) {
        return error::kNotEnoughMemory;
    }
    // Only the load and total physical fields are filled; the other fields of status keep what the
    // caller put there.
    status.memoryLoad = machine_.identity.memory.loadPercent;
    status.totalPhysical = machine_.identity.memory.totalPhysical;
    return error::kSuccess;
}

Status HostProcess::GetProcessWorkingSet(uint64_t& bytes) {
    if (machine_.faults.Fails("GetProcessMemoryInfo")) {
        return error::kAccessDenied;
    }
    bytes = machine_.identity.memory.workingSet;
    return error::kSuccess;
}

Status HostProcess::WriteStandardOutput(std::string_view bytes) {
    if (machine_.faults.Fails("WriteFile")) {
        return error::kNoData;
    }
    // The bytes go to the outbox unchanged; when the fault plan fails WriteFile, the call gives
    // kNoData and nothing is recorded.
    machine_.outbox.RecordStandardOutput(bytes);
    return error::kSuccess;
}

}  // namespace orbhelm::platform::host
