#include "platform/host/host_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <map>
#include <optional>

#include "common/date_time.h"
#include "common/text.h"
#include "platform/host/machine/machine_folder.h"
#include "platform/service_manager.h"

namespace orbhelm::platform::host {

namespace {

// Where a Windows path lies in the drive tree, and whether it exists there.
struct HostPath {
    Status status = error::kSuccess;  // ERROR_PATH_NOT_FOUND off C:, ERROR_INVALID_NAME
    std::string relative;             // inside the drive's folder, names as found there
    bool exists = false;
    bool parentExists = false;
};

// Characters Windows refuses in a name; "." and ".." are refused too, so that no path can
// leave the drive by its names.
bool IsValidName(std::u16string_view name) {
    if (name == u"." || name == u"..") {
        return false;
    }
    return std::none_of(name.begin(), name.end(), [](char16_t c) {
        return c < 0x20 || std::u16string_view(u"/:*?\"<>|").find(c) != std::u16string_view::npos;
    });
}

// Letters in upper case, digits, and the other characters a short (8.3) name may hold.
bool IsShortNameCharacter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           std::u16string_view(u"$%'-_@~`!(){}^#&").find(c) != std::u16string_view::npos;
}

// A name that is an 8.3 name itself, which NTFS gives no other short name.
bool IsShortName(std::u16string_view name) {
    size_t dot = name.find(u'.');
    std::u16string_view base = name.substr(0, dot);
    std::u16string_view extension =
        dot == std::u16string_view::npos ? std::u16string_view() : name.substr(dot + 1);
    auto valid = [](std::u16string_view part) {
        return std::all_of(part.begin(), part.end(),
                           [](char16_t c) { return IsShortNameCharacter(ToUpper(c)); });
    };
    return !base.empty() && base.size() <= 8 && extension.size() <= 3 &&
           (dot == std::u16string_view::npos || !extension.empty()) && valid(base) &&
           valid(extension);
}

// What a short name keeps of a part of the long name: at most `limit` characters in upper
// case, blanks and dots left out, a character no short name holds as "_".
std::u16string ShortNamePart(std::u16string_view part, size_t limit) {
    std::u16string kept;
    for (char16_t c : part) {
        if (kept.size() == limit) {
            break;
        }
        if (c != u' ' && c != u'.') {
            kept += IsShortNameCharacter(ToUpper(c)) ? ToUpper(c) : u'_';
        }
    }
    return kept;
}

// The long name among a folder's names whose short name is `shortName`. The drive models the
// short names NTFS makes for names that are no 8.3 names: the first six characters kept of
// the name before its last dot, "~" and a number counting the names of that beginning and
// extension in the folder's order (PROGRA~1 is "Program Files", PROGRA~2 "Program Files
// (x86)"), then the first three characters kept of the extension.
std::optional<std::string> LongNameOf(const std::vector<std::string>& names,
                                      std::u16string_view shortName) {
    if (shortName.find(u'~') == std::u16string_view::npos) {
        return std::nullopt;
    }
    std::vector<std::pair<std::u16string, const std::string*>> longNames;
    for (const std::string& name : names) {
        std::u16string wide = FromUtf8(name);
        if (!IsShortName(wide)) {
            longNames.emplace_back(ToUpper(wide), &name);
        }
    }
    std::sort(longNames.begin(), longNames.end());
    std::map<std::u16string, size_t> used;  // by beginning and extension
    for (const auto& [upper, name] : longNames) {
        size_t start = upper.find_first_not_of(u'.');
        if (start == std::u16string::npos) {
            continue;
        }
        std::u16string_view trimmed = std::u16string_view(upper).substr(start);
        size_t dot = trimmed.find_last_of(u'.');
        std::u16string base = ShortNamePart(trimmed.substr(0, dot), 6);
        std::u16string extension = dot == std::u16string_view::npos
                                       ? std::u16string()
                                       : ShortNamePart(trimmed.substr(dot + 1), 3);
        std::u16string number = FromUtf8(std::to_string(++used[base + u"." + extension]));
        std::u16string generated = base.substr(0, 7 - number.size()) + u"~" + number;
        if (!extension.empty()) {
            generated += u"." + extension;
        }
        if (EqualsIgnoreCase(generated, shortName)) {
            return *name;
        }
    }
    return std::nullopt;
}

// The entry of a folder of the drive that a name in other letters names, or a short name.
std::optional<std::string> EntryInOtherLetters(const FolderFiles& files, const std::string& folder,
                                               std::u16string_view name) {
    std::vector<std::string> entries = files.List(folder).value_or(std::vector<std::string>());
    for (const std::string& entry : entries) {
        if (EqualsIgnoreCase(FromUtf8(entry), name)) {
            return entry;
        }
    }
    return LongNameOf(entries, name);
}

// The entry of a folder of the drive that a name names, letters in any case, as Windows matches
// names. The name as written is tried first, so that the folder is listed only for a name in
// other letters or a missing one: trying numbered names one after another stays linear.
std::optional<std::string> EntryNamed(const FolderFiles& files, const std::string& folder,
                                      std::u16string_view name) {
    std::string written = ToUtf8(name);
    // A name longer than the host's longest is never there as written.
    if (written.size() <= NAME_MAX &&
        files.KindOf(folder + "/" + written) != FolderFiles::Kind::Missing) {
        return written;
    }
    return EntryInOtherLetters(files, folder, name);
}

// The names of a path below C:, none empty; none when one is invalid.
std::optional<std::vector<std::u16string_view>> NamesOf(std::u16string_view windowsPath) {
    std::vector<std::u16string_view> names;
    for (std::u16string_view rest = windowsPath.substr(3); !rest.empty();) {
        size_t end = rest.find(u'\\');
        std::u16string_view name = rest.substr(0, end);
        rest = end == std::u16string_view::npos ? std::u16string_view() : rest.substr(end + 1);
        if (name.empty()) {
            continue;
        }
        if (!IsValidName(name)) {
            return std::nullopt;
        }
        names.push_back(name);
    }
    return names;
}

// A path as programs mostly give it, its folders there as written: found in two walks of the
// folders rather than one for each name, as looking up name by name finds it. None for a path
// with a folder in other letters, or missing, and for one of two names at most, which looking
// up name by name finds as soon.
std::optional<HostPath> FoundAsWritten(const FolderFiles& files, const std::string& drive,
                                       const std::vector<std::u16string_view>& names) {
    if (names.size() <= 2) {
        return std::nullopt;
    }
    std::string folder = drive;
    for (size_t i = 0; i + 1 < names.size(); ++i) {
        std::string written = ToUtf8(names[i]);
        if (written.size() > NAME_MAX) {
            return std::nullopt;  // never there as written
        }
        folder += "/" + written;
    }
    if (files.KindOf(folder) == FolderFiles::Kind::Missing) {
        return std::nullopt;
    }
    std::optional<std::string> entry = EntryNamed(files, folder, names.back());
    return HostPath{error::kSuccess, folder + "/" + entry.value_or(ToUtf8(names.back())),
                    entry.has_value(), true};
}

// Each name is matched against the names already there ignoring case, as Windows matches
// them, or against their short names. The drive's files resolve every path inside the
// machine folder.
HostPath Resolve(const Drive& drive, std::u16string_view windowsPath) {
    if (!drive.files || windowsPath.size() < 3 ||
        !EqualsIgnoreCase(windowsPath.substr(0, 3), u"C:\\")) {
        return {error::kPathNotFound, {}, false, false};
    }
    HostPath result{error::kSuccess, drive.tree.empty() ? "C" : drive.tree + "/C", true, true};
    drive.files->MakeFolders(result.relative);
    std::optional<std::vector<std::u16string_view>> names = NamesOf(windowsPath);
    if (!names) {
        return {error::kInvalidName, {}, false, false};
    }
    if (std::optional<HostPath> found = FoundAsWritten(*drive.files, result.relative, *names)) {
        return *found;
    }
    for (std::u16string_view name : *names) {
        result.parentExists = result.exists;
        std::optional<std::string> entry;
        if (result.exists) {
            entry = EntryNamed(*drive.files, result.relative, name);
            result.exists = entry.has_value();
        }
        result.relative += "/" + entry.value_or(ToUtf8(name));
    }
    return result;
}

// A path that cannot be reached inside the machine folder (a link leading out of it, put there
// during the run) is denied, and the administrator is told why.
template <typename Operation>
Status InsideTheFolder(Operation operation) {
    try {
        return operation();
    } catch (const MachineFolderError& e) {
        std::fprintf(stderr, "orbhelm: access denied: %s\n", e.what());
        return error::kAccessDenied;
    }
}

// Runs `operation` on where `path` lies in the drive tree; a path off C:, or with a name that
// Windows refuses, gets its status.
template <typename Operation>
Status OnTheDrive(const Drive& drive, std::u16string_view path, Operation operation) {
    return InsideTheFolder([&] {
        HostPath target = Resolve(drive, path);
        return target.status != error::kSuccess ? target.status : operation(target);
    });
}

// A name matched against a pattern of FindFirstFileW: * any run of characters, ? any one,
// letters in any case.
bool MatchesPattern(std::u16string_view name, std::u16string_view pattern) {
    if (pattern.empty()) {
        return name.empty();
    }
    if (pattern[0] == u'*') {
        for (size_t skip = 0; skip <= name.size(); ++skip) {
            if (MatchesPattern(name.substr(skip), pattern.substr(1))) {
                return true;
            }
        }
        return false;
    }
    return !name.empty() && (pattern[0] == u'?' || ToUpper(pattern[0]) == ToUpper(name[0])) &&
           MatchesPattern(name.substr(1), pattern.substr(1));
}

// A FILETIME from the time of the host's file system.
uint64_t FileTimeOf(const FolderFiles::Facts& facts) {
    constexpr int64_t kSecondsFrom1601To1970 = 11644473600;
    int64_t seconds = std::max<int64_t>(facts.modifiedSeconds + kSecondsFrom1601To1970, 0);
    return static_cast<uint64_t>(seconds) * kFileTimeTicksPerSecond +
           facts.modifiedNanoseconds / 100;
}

class HostFindHandle : public FindHandle {
public:
    // `faults`: none when the search is not the program's own.
    HostFindHandle(std::vector<FindData> found, FaultPlan* faults)
        : found_(std::move(found)), faults_(faults) {}

    Status FindNext(FindData& data) override {
        if (faults_ != nullptr && faults_->Fails("FindNextFileW")) {
            return error::kAccessDenied;
        }
        if (next_ >= found_.size()) {
            return error::kNoMoreFiles;
        }
        data = found_[next_++];
        return error::kSuccess;
    }

private:
    std::vector<FindData> found_;
    FaultPlan* faults_;
    size_t next_ = 0;
};

// The failure of CreateFileW for a path that is missing, or that is a folder.
Status OpeningFailure(const HostPath& target, FolderFiles::Kind kind) {
    if (!target.exists && !target.parentExists) {
        return error::kPathNotFound;
    }
    return kind == FolderFiles::Kind::Folder ? error::kAccessDenied : error::kSuccess;
}

// The most bytes the program reads of a file of the drive at once.
constexpr size_t kDriveFileLimit = size_t{64} << 20;

// The security of what an administrator makes on C: without giving it one: the folders and
// files inherit from C:\, where Authenticated Users may change what lies below.
constexpr char16_t kDefaultFolderSecurity[] =
    u"O:BAD:AI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIID;0x1301bf;;;AU)"
    u"(A;OICIID;0x1200a9;;;BU)";
constexpr char16_t kDefaultFileSecurity[] =
    u"O:BAD:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1301bf;;;AU)(A;ID;0x1200a9;;;BU)";

bool HasAceFlag(std::u16string_view flags, std::u16string_view flag) {
    for (size_t i = 0; i + 1 < flags.size(); i += 2) {
        if (flags.substr(i, 2) == flag) {
            return true;
        }
    }
    return false;
}

// What a folder's security passes on to a file (entries marked OI) or a folder (CI) below it.
std::u16string Inherited(std::u16string_view parent, bool folder) {
    std::u16string sddl = u"O:BAD:AI";
    size_t dacl = parent.find(u"D:");
    size_t start = dacl == std::u16string_view::npos ? dacl : parent.find(u'(', dacl);
    while (start != std::u16string_view::npos) {
        size_t end = parent.find(u')', start);
        if (end == std::u16string_view::npos) {
            break;
        }
        std::u16string_view ace = parent.substr(start + 1, end - start - 1);
        size_t first = ace.find(u';');
        size_t second = ace.find(u';', first + 1);
        if (first != std::u16string_view::npos && second != std::u16string_view::npos) {
            std::u16string_view flags = ace.substr(first + 1, second - first - 1);
            if (HasAceFlag(flags, folder ? u"CI" : u"OI")) {
                std::u16string passed = u"ID";
                if (folder) {
                    passed = HasAceFlag(flags, u"OI") ? u"OICIID" : u"CIID";
                }
                sddl += u"(" + std::u16string(ace.substr(0, first)) + u";" + passed +
                        std::u16string(ace.substr(second)) + u")";
            }
        }
        start = parent.find(u'(', end);
    }
    return sddl;
}

std::u16string_view WithoutTrailingSeparators(std::u16string_view path) {
    while (!path.empty() && path.back() == u'\\') {
        path.remove_suffix(1);
    }
    return path;
}

// A path that names nothing: the file, or a folder on its way, is missing.
Status Missing(const HostPath& target) {
    return target.parentExists ? error::kFileNotFound : error::kPathNotFound;
}

bool IsFileOnTheDrive(const Drive& drive, std::u16string_view path) {
    HostPath found = Resolve(drive, path);
    return found.status == error::kSuccess && found.exists &&
           drive.files->KindOf(found.relative) == FolderFiles::Kind::RegularFile;
}

// The program a service's image path starts, as the service manager finds it: a quoted first
// word as it stands; unquoted, the shortest text ending at a blank or at the end that names an
// existing file (".exe" implied for a name without an extension), else the first word.
std::u16string ProgramOf(const Drive& drive, std::u16string_view imagePath) {
    if (imagePath.starts_with(u'"')) {
        return std::u16string(imagePath.substr(1, imagePath.find(u'"', 1) - 1));
    }
    for (size_t end = imagePath.find(u' '); true; end = imagePath.find(u' ', end + 1)) {
        std::u16string candidate(imagePath.substr(0, end));
        bool hasExtension =
            candidate.find(u'.', candidate.find_last_of(u'\\') + 1) != std::u16string::npos;
        if (IsFileOnTheDrive(drive, candidate)) {
            return candidate;
        }
        if (!hasExtension && IsFileOnTheDrive(drive, candidate + u".exe")) {
            return candidate + u".exe";
        }
        if (end == std::u16string_view::npos) {
            return std::u16string(imagePath.substr(0, imagePath.find(u' ')));
        }
    }
}

}  // namespace

void UseWhatTellsFilesInUse(Machine& machine) {
    machine.Use(MachineFile::FilesInUse);
    machine.Use(MachineFile::Services);
}

namespace {

// Files other programs hold open: those the PC lists, and the programs of running services.
bool InUse(Machine& machine, std::u16string_view path) {
    UseWhatTellsFilesInUse(machine);
    for (const std::u16string& file : machine.drive.filesInUse) {
        if (EqualsIgnoreCase(file, path)) {
            return true;
        }
    }
    for (const MachineService& service : machine.serviceManager.services) {
        if (service.state != service_state::kStopped &&
            EqualsIgnoreCase(ProgramOf(machine.drive, service.imagePath), path)) {
            return true;
        }
    }
    return false;
}

// Folder paths as GetCurrentDirectoryW gives them: without trailing backslashes but for a
// drive's root.
std::u16string FolderPathOf(std::u16string_view path) {
    std::u16string_view folder = WithoutTrailingSeparators(path);
    return folder.size() == 2 && folder[1] == u':' ? std::u16string(folder) + u"\\"
                                                   : std::u16string(folder);
}

}  // namespace

Status HostFiles::GetCommonAppDataFolder(std::u16string& path) {
    if (Fails("SHGetFolderPathW")) {
        return static_cast<Status>(ToCode(hresult::kFail));  // its HRESULT, handed on as is
    }
    path = u"C:\\ProgramData";
    // Windows always has it.
    return InsideTheFolder([&] {
        HostPath folder = Resolve(machine_.drive, path);
        if (folder.status == error::kSuccess && !folder.exists) {
            machine_.drive.files->MakeFolders(folder.relative);
        }
        return error::kSuccess;
    });
}

Status HostFiles::CreateDirectory(std::u16string_view path, const std::u16string* sddl) {
    if (Fails("CreateDirectoryW")) {
        return error::kAccessDenied;
    }
    if (sddl != nullptr) {
        machine_.Use(MachineFile::DriveSecurity);
    }
    return OnTheDrive(machine_.drive, path, [&](const HostPath& target) {
        if (target.exists) {
            return error::kAlreadyExists;
        }
        if (!target.parentExists) {
            return error::kPathNotFound;
        }
        int failure = machine_.drive.files->MakeFolder(target.relative);
        if (failure != 0) {
            return failure == EEXIST ? error::kAlreadyExists : error::kAccessDenied;
        }
        if (sddl != nullptr) {
            RecordSecurity(path, *sddl);
        }
        return error::kSuccess;
    });
}

Status HostFiles::SetSecurity(std::u16string_view path, std::u16string_view sddl) {
    if (Fails("SetNamedSecurityInfoW")) {
        return error::kAccessDenied;
    }
    machine_.Use(MachineFile::DriveSecurity);
    return OnTheDrive(machine_.drive, path, [&](const HostPath& target) {
        if (!target.exists) {
            return error::kFileNotFound;
        }
        RecordSecurity(path, sddl);
        return error::kSuccess;
    });
}

Status HostFiles::WriteNewFile(std::u16string_view path, std::span<const uint8_t> data) {
    if (Fails("CreateFileW")) {
        return error::kAccessDenied;
    }
    // A held event is posted as a new file: what it may report is kept first.
    if (!SaveBeforeReporting(machine_)) {
        return error::kAccessDenied;
    }
    return OnTheDrive(machine_.drive, path, [&](const HostPath& target) {
        if (target.exists) {
            return error::kFileExists;
        }
        if (!target.parentExists) {
            return error::kPathNotFound;
        }
        int failure = machine_.drive.files->WriteNewFile(target.relative, data);
        return failure == 0        ? error::kSuccess
               : failure == EEXIST ? error::kFileExists
                                   : error::kAccessDenied;
    });
}

Status HostFiles::GetFileAttributes(std::u16string_view path, uint32_t& attributes) {
    if (Fails("GetFileAttributesW")) {
        return error::kAccessDenied;
    }
    return OnTheDrive(machine_.drive, path, [&](const HostPath& target) {
        if (!target.exists) {
            return Missing(target);
        }
        const FolderFiles& files = *machine_.drive.files;
        attributes = files.KindOf(target.relative) == FolderFiles::Kind::Folder
                         ? file_attribute::kDirectory
                         : file_attribute::kArchive;
        if (files.IsLink(target.relative)) {
            attributes |= file_attribute::kReparsePoint;
        }
        return error::kSuccess;
    });
}

Status HostFiles::GetFinalPathName(std::u16string_view path, std::u16string& finalPath) {
    if (Fails("CreateFileW")) {
        return error::kAccessDenied;
    }
    return OnTheDrive(machine_.drive, path, [&](const HostPath& target) {
        if (!target.exists) {
            return Missing(target);
        }
        std::optional<std::string> resolved = machine_.drive.files->ResolvedPath(target.relative);
        if (!resolved) {
            return error::kFileNotFound;  // a link to something missing
        }
        std::string drive = machine_.drive.tree.empty() ? "C" : machine_.drive.tree + "/C";
        if (*resolved != drive && !resolved->starts_with(drive + "/")) {
            return error::kAccessDenied;  // the machine folder's own files have no Windows path
        }
        std::string below = resolved->substr(std::min(resolved->size(), drive.size() + 1));
        std::replace(below.begin(), below.end(), '/', '\\');
        finalPath = u"\\\\?\\C:\\" + FromUtf8(below);
        return error::kSuccess;
    });
}

Status HostFiles::GetSecurity(std::u16string_view path, std::u16string& sddl) {
    if (Fails("GetNamedSecurityInfoW")) {
        return error::kAccessDenied;
    }
    machine_.Use(MachineFile::DriveSecurity);
    return OnTheDrive(machine_.drive, path, [&](const HostPath& target) {
        if (!target.exists) {
            return Missing(target);
        }
        bool folder = machine_.drive.files->KindOf(target.relative) == FolderFiles::Kind::Folder;
        std::u16string_view above = WithoutTrailingSeparators(path);
        for (bool own = true;; own = false) {
            for (const auto& [recorded, descriptor] : machine_.drive.security) {
                if (EqualsIgnoreCase(WithoutTrailingSeparators(recorded), above)) {
                    sddl = own ? descriptor : Inherited(descriptor, folder);
                    return error::kSuccess;
                }
            }
            size_t separator = above.find_last_of(u'\\');
            if (separator == std::u16string_view::npos) {
                sddl = folder ? kDefaultFolderSecurity : kDefaultFileSecurity;
                return error::kSuccess;
            }
            above = above.substr(0, separator);
        }
    });
}

Status HostFiles::ReadFile(std::u16string_view path, size_t maximum, std::vector<uint8_t>& data,
                           uint64_t& size) {
    if (Fails("CreateFileW")) {
        return error::kSharingViolation;
    }
    return OnTheDrive(machine_.drive, path, [&](const HostPath& target) {
        if (!target.exists) {
            return Missing(target);
        }
        if (machine_.drive.files->KindOf(target.relative) != FolderFiles::Kind::RegularFile) {
            return error::kAccessDenied;
        }
        std::string bytes = machine_.drive.files->Read(target.relative, kDriveFileLimit);
        size = bytes.size();
        data.assign(bytes.begin(),
                    bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), maximum)));
        return error::kSuccess;
    });
}

Status HostFiles::WriteWholeFile(std::u16string_view path, std::span<const uint8_t> data) {
    if (Fails("WriteFile")) {
        return error::kDiskFull;
    }
    return OnTheDrive(machine_.drive, path, [&](const HostPath& target) {
        if (!target.exists && !target.parentExists) {
            return error::kPathNotFound;
        }
        if (target.exists &&
            machine_.drive.files->KindOf(target.relative) != FolderFiles::Kind::RegularFile) {
            return error::kAccessDenied;
        }
        machine_.drive.files->Replace(
            target.relative,
            std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
        return error::kSuccess;
    });
}

void HostFiles::RecordSecurity(std::u16string_view path, std::u16string_view sddl) {
    machine_.Use(MachineFile::DriveSecurity);  // the file is written whole
    machine_.drive.security[std::u16string(path)] = std::u16string(sddl);
    if (!machine_.folder) {
        return;
    }
    std::string text = "{";
    const char* separator = "\n";
    for (const auto& [folder, descriptor] : machine_.drive.security) {
        text += separator + ("  " + JsonString(folder)) + ": " + JsonString(descriptor);
        separator = ",\n";
    }
    machine_.folder->Replace("drive-security.json", text + "\n}\n");
}

Status HostFiles::DeleteFile(std::u16string_view path) {
    if (Fails("DeleteFileW")) {
        return error::kAccessDenied;
    }
    return Delete(path);
}

Status HostFiles::Delete(std::u16string_view path) {
    return OnTheDrive(machine_.drive, path, [&](const HostPath& target) {
        if (!target.exists) {
            return Missing(target);
        }
        if (InUse(machine_, path)) {
            return error::kSharingViolation;
        }
        int failure = machine_.drive.files->Remove(target.relative);
        return failure == 0 ? error::kSuccess : error::kAccessDenied;
    });
}

Status HostFiles::RemoveDirectory(std::u16string_view path) {
    if (Fails("RemoveDirectoryW")) {
        return error::kAccessDenied;
    }
    return OnTheDrive(machine_.drive, path, [&](const HostPath& target) {
        if (!target.exists) {
            return Missing(target);
        }
        if (EqualsIgnoreCase(FolderPathOf(path), machine_.drive.currentDirectory)) {
            return error::kSharingViolation;  // the process's current directory
        }
        int failure = machine_.drive.files->RemoveFolder(target.relative);
        return failure == 0           ? error::kSuccess
               : failure == ENOTEMPTY ? error::kDirNotEmpty
               : failure == ENOTDIR   ? error::kDirectory
                                      : error::kAccessDenied;
    });
}

Status HostFiles::CopyFile(std::u16string_view existing, std::u16string_view target,
                           bool failIfExists) {
    if (Fails("CopyFileW")) {
        return error::kAccessDenied;
    }
    return InsideTheFolder([&] {
        HostPath from = Resolve(machine_.drive, existing);
        HostPath to = Resolve(machine_.drive, target);
        if (from.status != error::kSuccess || to.status != error::kSuccess) {
            return from.status != error::kSuccess ? from.status : to.status;
        }
        const FolderFiles& files = *machine_.drive.files;
        if (!from.exists) {
            return Missing(from);
        }
        if (files.KindOf(from.relative) != FolderFiles::Kind::RegularFile) {
            return error::kAccessDenied;
        }
        if (!to.exists && !to.parentExists) {
            return error::kPathNotFound;
        }
        if (to.exists && failIfExists) {
            return error::kFileExists;
        }
        if (to.exists && files.KindOf(to.relative) != FolderFiles::Kind::RegularFile) {
            return error::kAccessDenied;
        }
        if (to.exists && InUse(machine_, target)) {
            return error::kSharingViolation;
        }
        files.Replace(to.relative, files.Read(from.relative, kDriveFileLimit));
        return error::kSuccess;
    });
}

// The drive keeps no attributes but what a file or folder is: setting them only checks that
// the path names something.
Status HostFiles::SetFileAttributes(std::u16string_view path, uint32_t) {
    if (Fails("SetFileAttributesW")) {
        return error::kAccessDenied;
    }
    return OnTheDrive(machine_.drive, path, [&](const HostPath& target) {
        return target.exists ? error::kSuccess : Missing(target);
    });
}

Status HostFiles::GetCurrentDirectory(std::u16string& path) {
    path = machine_.drive.currentDirectory;
    return error::kSuccess;
}

Status HostFiles::SetCurrentDirectory(std::u16string_view path) {
    if (Fails("SetCurrentDirectoryW")) {
        return error::kAccessDenied;
    }
    return OnTheDrive(machine_.drive, path, [&](const HostPath& target) {
        if (!target.exists) {
            return Missing(target);
        }
        if (machine_.drive.files->KindOf(target.relative) != FolderFiles::Kind::Folder) {
            return error::kDirectory;
        }
        machine_.drive.currentDirectory = FolderPathOf(path);
        return error::kSuccess;
    });
}

Status HostFiles::GetWindowsDirectory(std::u16string& path) {
    path = u"C:\\Windows";
    for (const auto& [name, value] : machine_.identity.environment) {
        if (EqualsIgnoreCase(name, u"SystemRoot")) {
            path = WithoutTrailingSeparators(value);
        }
    }
    return error::kSuccess;
}

Status HostFiles::GetSystemDirectory(std::u16string& path) {
    GetWindowsDirectory(path);
    path += u"\\System32";
    return error::kSuccess;
}

Status HostFiles::FindFirstFile(std::u16string_view pattern, FindData& first,
                                std::unique_ptr<FindHandle>& search) {
    if (Fails("FindFirstFileW")) {
        return error::kAccessDenied;
    }
    return InsideTheFolder([&] {
        size_t separator = pattern.find_last_of(u'\\');
        if (separator == std::u16string_view::npos) {
            return error::kPathNotFound;
        }
        std::u16string_view namePattern = pattern.substr(separator + 1);
        HostPath folder = Resolve(machine_.drive, pattern.substr(0, separator + 1));
        if (folder.status != error::kSuccess) {
            return folder.status;
        }
        const FolderFiles& files = *machine_.drive.files;
        std::optional<std::vector<std::string>> names =
            folder.exists ? files.List(folder.relative) : std::nullopt;
        if (!names) {
            return error::kPathNotFound;
        }
        std::vector<FindData> found;
        for (const std::string& name : *names) {
            std::u16string windowsName = FromUtf8(name);
            if (!MatchesPattern(windowsName, namePattern)) {
                continue;
            }
            std::optional<FolderFiles::Facts> facts = files.FactsOf(folder.relative + "/" + name);
            if (!facts) {
                continue;
            }
            std::string child = folder.relative + "/" + name;
            uint32_t attributes = facts->kind == FolderFiles::Kind::Folder
                                      ? file_attribute::kDirectory
                                      : file_attribute::kArchive;
            if (files.IsLink(child)) {
                attributes |= file_attribute::kReparsePoint;
            }
            found.push_back({windowsName, attributes, FileTimeOf(*facts)});
        }
        // NTFS lists a folder in the order of its names, letters compared in upper case.
        std::sort(found.begin(), found.end(), [](const FindData& a, const FindData& b) {
            return ToUpper(a.fileName) < ToUpper(b.fileName);
        });
        if (found.empty()) {
            return error::kFileNotFound;
        }
        first = found.front();
        found.erase(found.begin());
        search = std::make_unique<HostFindHandle>(std::move(found),
                                                  counted_ ? &machine_.faults : nullptr);
        return error::kSuccess;
    });
}

Status HostFiles::MoveFileEx(std::u16string_view existing, const std::u16string* target,
                             uint32_t flags) {
    if (Fails("MoveFileExW")) {
        return error::kAccessDenied;
    }
    if ((flags & move_file::kDelayUntilReboot) != 0) {
        return OnTheDrive(machine_.drive, existing, [&](const HostPath&) {
            machine_.outbox.RecordDelayedMove(existing, target);
            return error::kSuccess;
        });
    }
    if (target == nullptr) {
        return Delete(existing);
    }
    return InsideTheFolder([&] {
        HostPath from = Resolve(machine_.drive, existing);
        HostPath to = Resolve(machine_.drive, *target);
        if (from.status != error::kSuccess || to.status != error::kSuccess) {
            return from.status != error::kSuccess ? from.status : to.status;
        }
        if (!from.exists) {
            return Missing(from);
        }
        if (!to.exists && !to.parentExists) {
            return error::kPathNotFound;
        }
        bool replace = (flags & move_file::kReplaceExisting) != 0;
        if (to.exists && !replace) {
            return error::kAlreadyExists;
        }
        int failure = machine_.drive.files->Rename(from.relative, to.relative, replace);
        return failure == 0        ? error::kSuccess
               : failure == EEXIST ? error::kAlreadyExists
                                   : error::kAccessDenied;
    });
}

Status HostFiles::CreateFileAndGetSize(std::u16string_view path, uint64_t& size) {
    if (Fails("CreateFileW")) {
        return error::kSharingViolation;
    }
    return OnTheDrive(machine_.drive, path, [&](const HostPath& target) {
        if (Status refused = OpeningFailure(target, machine_.drive.files->KindOf(target.relative));
            refused != error::kSuccess) {
            return refused;
        }
        FileHandle file = machine_.drive.files->OpenForAppend(target.relative);
        struct stat status {};
        if (fstat(file.get(), &status) != 0) {
            return error::kAccessDenied;
        }
        size = static_cast<uint64_t>(status.st_size);
        return error::kSuccess;
    });
}

Status HostFiles::AppendToFile(std::u16string_view path, std::span<const uint8_t> data) {
    if (Fails("WriteFile")) {
        return error::kDiskFull;
    }
    return OnTheDrive(machine_.drive, path, [&](const HostPath& target) {
        if (Status refused = OpeningFailure(target, machine_.drive.files->KindOf(target.relative));
            refused != error::kSuccess) {
            return refused;
        }
        FileHandle file = machine_.drive.files->OpenForAppend(target.relative);
        return WriteAll(file.get(),
                        std::string_view(reinterpret_cast<const char*>(data.data()), data.size()))
                   ? error::kSuccess
                   : error::kDiskFull;
    });
}

}  // namespace orbhelm::platform::host
