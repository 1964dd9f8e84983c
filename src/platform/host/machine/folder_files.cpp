/*
 * Gives access to files inside a machine folder only through an open handle on that folder,
 * walking every path name by name with fstatat and openat. Resolve is the core: it refuses ".."
 * above the folder and absolute link targets outside its real path, and returns a Location holding
 * the folders it walked. The other methods act on that Location's parent handle and last name.
 * Confine names top-level trees from which the folder's own files may not be reached. Replace
 * writes through a temporary file that RemoveTemporaryFiles deletes if it was left behind, and
 * every failure is a MachineFolderError.
 */
#include "platform/host/machine/folder_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>

namespace orbhelm::platform::host {

namespace {

// As many as the kernel follows in one path before it gives up with ELOOP.
constexpr int kMaxLinks = 40;

// A replacement's temporary file: ".orbhelm-<process id>.new", short whatever the name of the
// file it replaces, so that a file whose name takes the most a name may have can be replaced.
constexpr std::string_view kTemporaryPrefix = ".orbhelm-";
// Used with the prefix to build names such as ".orbhelm-4321.new" for process 4321, so two
// processes on one folder use different names.
constexpr std::string_view kTemporarySuffix = ".new";

std::string TemporaryName() {
    return std::string(kTemporaryPrefix) + std::to_string(getpid()) + std::string(kTemporarySuffix);
}

// Accepts any run of digits between the prefix and the suffix, so temporary files of other
// processes match too; ".orbhelm-.new" does not match.
bool IsTemporaryName(std::string_view name) {
    if (!name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) {
        return false;
    }
    std::string_view number = name.substr(
        kTemporaryPrefix.size(), name.size() - kTemporaryPrefix.size() - kTemporarySuffix.size());
    return !number.empty() && number.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string ErrorText(int error) { return std::strerror(error); }

// "a folder", "a FIFO", ...: what stands where something else was expected.
std::string KindName(mode_t mode) {
    if (S_ISREG(mode)) {
        return "a file";
    }
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "a special file";
}

std::string NotARegularFile(mode_t mode) { return "not a regular file but " + KindName(mode); }

// Splits at every '/', keeping empty names from a leading or doubled slash but not from a trailing
// one: "/a//b" gives "", "a", "", "b", and "a/" gives "a". Callers skip the empty names.
std::deque<std::string> Names(std::string_view path) {
    std::deque<std::string> names;
    while (!path.empty()) {
        size_t end = path.find('/');
        names.emplace_back(path.substr(0, end));
        path = end == std::string_view::npos ? std::string_view() : path.substr(end + 1);
    }
    return names;
}

// Joins with single slashes, adding `last` when it is non-empty: {"a", "b"} with "c" gives
// "a/b/c", and nothing gives "".
std::string Join(const std::vector<std::string>& names, std::string_view last = {}) {
    std::string path;
    for (const std::string& name : names) {
        path += path.empty() ? name : "/" + name;
    }
    if (!last.empty()) {
        path += path.empty() ? std::string(last) : "/" + std::string(last);
    }
    return path;
}

std::optional<std::string> ReadLink(int folder, const std::string& name) {
    std::string target(PATH_MAX, '\0');
    ssize_t length = readlinkat(folder, name.c_str(), target.data(), target.size());
    // A target that fills the whole PATH_MAX buffer may have been cut off, so it is refused like a
    // failed read.
    if (length < 0 || static_cast<size_t>(length) >= target.size()) {
        return std::nullopt;
    }
    target.resize(static_cast<size_t>(length));
    return target;
}

// The names in an open folder, "." and ".." left out.
// The entries of a folder with their kinds as the listing gives them (DT_UNKNOWN where the
// file system does not say).
struct Entry {
    std::string name;
    unsigned char kind;
};

// Takes the handle. On success, fdopendir owns the descriptor, so the handle releases it; on
// failure, the handle still closes it. A read error ends the listing early without being reported.
std::optional<std::vector<Entry>> EntriesIn(FileHandle folder) {
    DIR* listing = folder ? fdopendir(folder.get()) : nullptr;
    if (listing == nullptr) {
        return std::nullopt;
    }
    folder.release();  // closedir closes it
    std::vector<Entry> entries;
    while (const dirent* entry = readdir(listing)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            entries.push_back({std::string(name), entry->d_type});
        }
    }
    closedir(listing);
    return entries;
}

std::optional<std::vector<std::string>> NamesIn(FileHandle folder) {
    std::optional<std::vector<Entry>> entries = EntriesIn(std::move(folder));
    if (!entries) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    names.reserve(entries->size());
    for (Entry& entry : *entries) {
        names.push_back(std::move(entry.name));
    }
    return names;
}

// The part of an absolute path below the folder's own absolute path ("" for the folder
// itself), or none when the path lies outside it.
std::optional<std::string> Below(std::string_view path, std::string_view folder) {
    // Example: path "/srv/m/a" under folder "/srv/m" gives "/a", and "/srv/m" gives "". "/srv/mx"
    // gives none because the next character is not '/'. An empty folder, when realpath failed,
    // refuses every absolute path.
    if (folder.empty() || !path.starts_with(folder)) {
        return std::nullopt;
    }
    std::string_view rest = path.substr(folder.size());
    if (folder != "/" && !rest.empty() && rest[0] != '/') {
        return std::nullopt;
    }
    return std::string(rest);
}

}  // namespace

// Repeats after short writes and after EINTR; a write that returns 0 counts as a failure, so the
// loop cannot spin.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// A path is shown whole up to the longest the system takes; a longer one came from a file.
MachineFolderError::MachineFolderError(const std::filesystem::path& file, const std::string& fault)
    : std::runtime_error(Excerpt(file.string(), PATH_MAX) + ": " + fault) {}

// Control bytes and DEL appear as four-character \xNN escapes; copying stops once `limit`
// characters are shown, so the text may run up to three past it. When cut, it backs off over
// continuation bytes: with "ab\xC3\xA9" and limit 3, it drops \xC3 and gives "ab...".
std::string Excerpt(std::string_view text, size_t limit) {
    std::string shown;
    size_t i = 0;
    for (; i < text.size() && shown.size() < limit; ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            shown += escape;
        } else {
            shown.push_back(text[i]);
        }
    }
    if (i == text.size()) {
        return shown;
    }
    // Never cut a UTF-8 sequence: its lead byte goes with the rest.
    while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) {
        --i;
        shown.pop_back();
    }
    return shown + "...";
}

std::string Quoted(std::string_view text, size_t limit) {
    return "\"" + Excerpt(text, limit) + "\"";
}

// The descriptor this handle owns is closed before it takes the other's, which is left at -1;
// assigning a handle to itself changes nothing.
FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileHandle::~FileHandle() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

// Where a path leads: the folder that holds its last name, held open together with every
// folder above it up to the machine folder, so that ".." can go back up without a lookup.
struct FolderFiles::Location {
    // Borrowed from root_ and never closed through the Location.
    int root = -1;
    std::vector<FileHandle> folders;  // the folders walked below the root
    std::string name;                 // the entry in the last folder; empty: that folder itself
    // Relative to the machine folder, joined with single slashes; "" for the folder itself.
    std::string resolved;             // the path reached, links followed
    bool exists = false;
    bool danglingLink = false;  // the last name was a link whose target is missing
    bool link = false;          // the last name was a link (followed inside the folder)
    int missingOn = 0;          // ENOENT or ENOTDIR: a name on the way is missing or no folder
    struct stat status {};

    // The innermost folder walked, or the machine folder when none was.
    int parent() const { return folders.empty() ? root : folders.back().get(); }
};

std::shared_ptr<FolderFiles> FolderFiles::Open(const std::filesystem::path& path) {
    if (path.empty()) {
        throw MachineFolderError("the machine folder's path is empty");
    }
    // O_DIRECTORY makes a non-folder fail with ENOTDIR. The handle stays open for the object's
    // life, and every later lookup starts from it.
    FileHandle root(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root) {
        int error = errno;
        std::string fault = error == ELOOP          ? "a loop of links"
                            : error == ENAMETOOLONG ? "longer than the system allows"
                            : error == ENOTDIR      ? "not a folder"
                                                    : "cannot be opened: " + ErrorText(error);
        throw MachineFolderError(Excerpt(path.string(), 2 * kExcerptLimit) + ": " + fault);
    }
    std::string realPath;
    // If realpath fails, realPath_ stays empty, and Below then refuses every absolute link target.
    if (char* real = realpath(path.c_str(), nullptr)) {
        realPath = real;
        std::free(real);
    }
    return std::shared_ptr<FolderFiles>(new FolderFiles(path, std::move(root), realPath));
}

// Used only to name paths in messages; access always goes through the handles.
std::filesystem::path FolderFiles::PathOf(std::string_view relative) const {
    return relative.empty() ? path_ : path_ / relative;
}

void FolderFiles::Confine(std::set<std::string> trees, std::set<std::string> ownFiles) {
    confinedTrees_ = std::move(trees);
    ownFiles_ = std::move(ownFiles);
}

// Only the first real name decides: "./storage/x" is judged by "storage", and a path of only empty
// or "." names is never confined.
bool FolderFiles::IsConfined(std::string_view relative) const {
    for (const std::string& name : Names(relative)) {
        if (!name.empty() && name != ".") {
            return confinedTrees_.contains(name);
        }
    }
    return false;
}

// Walks the tree depth first with a stack of open folders and deletes regular files with temporary
// names. Links are neither followed nor deleted. Folders that cannot be listed or opened are
// passed over without error.
void FolderFiles::RemoveTemporaryFiles() const {
    // The folders on the way down, each open, with its subfolders not yet visited.
    struct Level {
        FileHandle folder;
        std::vector<std::string> subfolders;
    };
    std::vector<Level> levels;
    auto enter = [&](FileHandle folder) {
        Level level{std::move(folder), {}};
        std::optional<std::vector<Entry>> entries =
            EntriesIn(FileHandle(fcntl(level.folder.get(), F_DUPFD_CLOEXEC, 0)));
        for (Entry& entry : entries.value_or(std::vector<Entry>())) {
            unsigned char kind = entry.kind;
            // When the listing does not give a kind, the entry is examined without following
            // links; an entry that is neither a folder nor a regular file is left alone.
            if (kind == DT_UNKNOWN) {
                struct stat status {};
                if (fstatat(level.folder.get(), entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) !=
                    0) {
                    continue;
                }
                kind = S_ISDIR(status.st_mode)   ? DT_DIR
                       : S_ISREG(status.st_mode) ? DT_REG
                                                 : DT_UNKNOWN;
            }
            if (kind == DT_DIR) {
                level.subfolders.push_back(std::move(entry.name));
            } else if (kind == DT_REG && IsTemporaryName(entry.name)) {
                unlinkat(level.folder.get(), entry.name.c_str(), 0);
            }
        }
        levels.push_back(std::move(level));
    };
    // Starts from a duplicate so that popping the bottom level does not close root_.
    enter(FileHandle(fcntl(root_.get(), F_DUPFD_CLOEXEC, 0)));
    while (!levels.empty()) {
        if (levels.back().subfolders.empty()) {
            levels.pop_back();
            continue;
        }
        std::string name = std::move(levels.back().subfolders.back());
        levels.back().subfolders.pop_back();
        // O_NOFOLLOW: a subfolder replaced by a link after it was listed is not entered.
        FileHandle next(openat(levels.back().folder.get(), name.c_str(),
                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next) {
            enter(std::move(next));
        }
    }
}

void FolderFiles::Lock() {
    // Waits until no other process holds the exclusive lock, retrying after signals. The lock
    // lasts until root_ is closed.
    while (flock(root_.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            throw MachineFolderError(path_, "cannot be locked: " + ErrorText(errno));
        }
    }
}

FolderFiles::Location FolderFiles::Resolve(std::string_view relative) const {
    return Resolve(relative, IsConfined(relative));
}

// Takes names from a queue. A link's target names are put in front of the rest, and at most 40
// links are followed. For example, "a/l/b" with l pointing to "../c" continues as "..", "c", "b":
// the ".." leaves a, and the walk goes on into c and then b.
FolderFiles::Location FolderFiles::Resolve(std::string_view relative, bool confined) const {
    Location at;
    at.root = root_.get();
    std::deque<std::string> pending = Names(relative);
    std::vector<std::string> walked;
    std::string link;    // the last link followed, for the message that names it...
    std::string target;  // ...and where it leads
    bool lastNameIsLink = false;
    int links = 0;
    auto leadsOut = [&] {
        if (link.empty()) {
            return MachineFolderError(PathOf(relative), "leads out of the machine folder");
        }
        return MachineFolderError(PathOf(link), "a link that leads out of the machine folder (to " +
                                                    Quoted(target) + ")");
    };
    auto leadsToOwnFiles = [&] {
        if (link.empty()) {
            return MachineFolderError(PathOf(relative), "leads to the machine folder's own files");
        }
        return MachineFolderError(
            PathOf(link),
            "a link that leads to the machine folder's own files (to " + Quoted(target) + ")");
    };
    while (!pending.empty()) {
        std::string name = std::move(pending.front());
        pending.pop_front();
        if (name.empty() || name == ".") {
            continue;
        }
        if (name == "..") {
            // ".." is answered from the folders held open, not by a lookup, so it can never rise
            // above the machine folder.
            if (at.folders.empty()) {
                throw leadsOut();
            }
            at.folders.pop_back();
            walked.pop_back();
            continue;
        }
        // Checked only at the top level and only for confined paths; an absolute link clears
        // `walked` first, so a link to the folder's real path plus "/bmapi.json" is caught too.
        if (confined && walked.empty() && ownFiles_.contains(name)) {
            throw leadsToOwnFiles();
        }
        // Looks at the name without following it. ENOENT is a result rather than an error; any
        // other failure is thrown.
        if (fstatat(at.parent(), name.c_str(), &at.status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                throw MachineFolderError(PathOf(Join(walked, name)),
                                         "cannot be reached: " + ErrorText(errno));
            }
            at.resolved = Join(walked, name);
            // A missing last name is kept in `name` so that a caller can create it. A missing name
            // on the way leaves `name` empty and sets missingOn.
            if (pending.empty()) {
                at.name = name;
                at.danglingLink = lastNameIsLink;
            } else {
                at.missingOn = ENOENT;
            }
            return at;
        }
        if (S_ISLNK(at.status.st_mode)) {
            link = Join(walked, name);
            if (++links > kMaxLinks) {
                throw MachineFolderError(PathOf(link), "a loop of links");
            }
            std::optional<std::string> read = ReadLink(at.parent(), name);
            if (!read) {
                throw MachineFolderError(PathOf(link), "a link that cannot be read");
            }
            target = *read;
            std::optional<std::string> rest = target;
            // An absolute target must lie under the folder's real path, and the walk starts again
            // from the machine folder. A relative target continues from the folder the link lies
            // in.
            if (target.starts_with('/')) {
                rest = Below(target, realPath_);
                if (!rest) {
                    throw leadsOut();
                }
                at.folders.clear();
                walked.clear();
            }
            // Set once a link is met with nothing pending after it, that is, as the final name; it
            // stays set while that link's own target names are walked.
            lastNameIsLink = lastNameIsLink || pending.empty();
            std::deque<std::string> names = Names(*rest);
            pending.insert(pending.begin(), names.begin(), names.end());
            continue;
        }
        // The final name is found and is not a link: its status is already in `at`, and it is not
        // opened.
        if (pending.empty()) {
            at.name = name;
            at.exists = true;
            at.link = lastNameIsLink;
            at.resolved = Join(walked, name);
            return at;
        }
        if (!S_ISDIR(at.status.st_mode)) {
            at.missingOn = ENOTDIR;
            at.resolved = Join(walked, name);
            return at;
        }
        // O_NOFOLLOW: if the name was turned into a link after fstatat saw a folder, opening fails
        // instead of leaving the folder.
        FileHandle next(
            openat(at.parent(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            throw MachineFolderError(PathOf(Join(walked, name)),
                                     "cannot be opened: " + ErrorText(errno));
        }
        at.folders.push_back(std::move(next));
        walked.push_back(name);
    }
    // The path names a folder already walked: the machine folder or one below it.
    at.exists = fstat(at.parent(), &at.status) == 0;
    at.resolved = Join(walked);
    return at;
}

FileHandle FolderFiles::OpenFolder(const Location& at) const {
    // An empty name means the folder itself, which is duplicated; otherwise the entry is opened
    // without following a link.
    int fd = at.name.empty() ? fcntl(at.parent(), F_DUPFD_CLOEXEC, 0)
                             : openat(at.parent(), at.name.c_str(),
                                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return FileHandle(fd);
}

bool FolderFiles::IsLink(std::string_view relative) const { return Resolve(relative).link; }

FolderFiles::Kind FolderFiles::KindOf(std::string_view relative) const {
    Location at = Resolve(relative);
    if (!at.exists) {
        // A path missing on the way, whether ENOENT or ENOTDIR, also reports Missing.
        return at.danglingLink ? Kind::DanglingLink : Kind::Missing;
    }
    if (S_ISREG(at.status.st_mode)) {
        return Kind::RegularFile;
    }
    return S_ISDIR(at.status.st_mode) ? Kind::Folder : Kind::Other;
}

void FolderFiles::CheckFile(std::string_view relative, const Location& at) const {
    // A plain missing file and a missing folder on the way both pass here; each caller decides
    // what absence means.
    if (at.danglingLink) {
        throw MachineFolderError(PathOf(relative), "a link to a missing file");
    }
    if (at.missingOn == ENOTDIR) {
        throw MachineFolderError(PathOf(relative),
                                 "cannot be reached: a name on its way is no folder");
    }
    if (at.exists && !S_ISREG(at.status.st_mode)) {
        throw MachineFolderError(PathOf(relative), NotARegularFile(at.status.st_mode));
    }
}

void FolderFiles::CheckFileIfPresent(std::string_view relative) const {
    CheckFile(relative, Resolve(relative));
}

void FolderFiles::CheckFolderIfPresent(std::string_view relative) const {
    Location at = Resolve(relative);
    if (at.danglingLink) {
        throw MachineFolderError(PathOf(relative), "a link to a missing folder");
    }
    if (at.missingOn == ENOTDIR) {
        throw MachineFolderError(PathOf(relative),
                                 "cannot be reached: a name on its way is no folder");
    }
    if (at.exists && !S_ISDIR(at.status.st_mode)) {
        throw MachineFolderError(PathOf(relative),
                                 "not a folder but " + KindName(at.status.st_mode));
    }
}

std::optional<std::string> FolderFiles::ReadIfPresent(std::string_view relative,
                                                      size_t limit) const {
    Location at = Resolve(relative);
    CheckFile(relative, at);
    if (!at.exists) {
        return std::nullopt;
    }
    // O_NONBLOCK: should a FIFO take the file's place meanwhile, opening it does not wait.
    FileHandle file(openat(at.parent(), at.name.c_str(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat status {};
    if (!file || fstat(file.get(), &status) != 0) {
        throw MachineFolderError(PathOf(relative), "cannot be opened: " + ErrorText(errno));
    }
    if (!S_ISREG(status.st_mode)) {
        throw MachineFolderError(PathOf(relative), NotARegularFile(status.st_mode));
    }
    auto tooLarge = [&] {
        return MachineFolderError(PathOf(relative),
                                  "larger than the limit of " + std::to_string(limit) + " bytes");
    };
    if (static_cast<uint64_t>(status.st_size) > limit) {
        throw tooLarge();
    }
    // The file may grow while it is read: never more than the limit and one byte.
    std::string bytes(static_cast<size_t>(status.st_size) + 1, '\0');
    size_t used = 0;
    while (true) {
        if (used == bytes.size()) {
            if (used > limit) {
                throw tooLarge();
            }
            // Grows by half plus 4096, never past limit + 1, so a file that keeps growing is
            // stopped at the check above once it fills that last byte.
            bytes.resize(std::min(limit + 1, used + used / 2 + 4096));
        }
        ssize_t count = read(file.get(), bytes.data() + used, bytes.size() - used);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            throw MachineFolderError(PathOf(relative), "cannot be read: " + ErrorText(errno));
        }
        if (count == 0) {
            break;
        }
        used += static_cast<size_t>(count);
    }
    if (used > limit) {
        throw tooLarge();
    }
    bytes.resize(used);
    return bytes;
}

std::string FolderFiles::Read(std::string_view relative, size_t limit) const {
    std::optional<std::string> bytes = ReadIfPresent(relative, limit);
    if (!bytes) {
        throw MachineFolderError(PathOf(relative), "cannot be opened: no such file");
    }
    return std::move(*bytes);
}

void FolderFiles::Replace(std::string_view relative, std::string_view contents) const {
    // Resolve follows links, so a link's target file is replaced and the link itself stays.
    Location at = Resolve(relative);
    CheckFile(relative, at);
    auto cannotBeWritten = [&](int error) {
        return MachineFolderError(PathOf(relative), "cannot be written: " + ErrorText(error));
    };
    if (at.missingOn != 0) {
        throw cannotBeWritten(at.missingOn);
    }
    // A run stopped half way may have left its temporary file; the name is this process's.
    std::string temporary = TemporaryName();
    // A leftover from an earlier process with the same id is removed first, so that O_EXCL below
    // does not fail on it.
    unlinkat(at.parent(), temporary.c_str(), 0);
    FileHandle file(openat(at.parent(), temporary.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file) {
        throw cannotBeWritten(errno);
    }
    // The steps run in order and stop at the first failure, whose errno is reported. An existing
    // file's permission bits are copied; a new file gets 0666 less the umask. The rename makes
    // readers see either the whole old contents or the whole new ones.
    bool done = WriteAll(file.get(), contents) &&
                (!at.exists || fchmod(file.get(), at.status.st_mode & 07777) == 0) &&
                fsync(file.get()) == 0 &&
                renameat(at.parent(), temporary.c_str(), at.parent(), at.name.c_str()) == 0;
    if (!done) {
        int error = errno;
        unlinkat(at.parent(), temporary.c_str(), 0);
        throw cannotBeWritten(error);
    }
    // The new name itself reaches the disk.
    fsync(at.parent());
}

// Creates the file if it is missing. O_NONBLOCK keeps a FIFO at that name from blocking the open,
// and the type check that follows refuses it.
FileHandle FolderFiles::OpenForAppend(std::string_view relative) const {
    Location at = Resolve(relative);
    CheckFile(relative, at);
    if (at.missingOn != 0) {
        throw MachineFolderError(PathOf(relative), "cannot be written: " + ErrorText(at.missingOn));
    }
    FileHandle file(openat(
        at.parent(), at.name.c_str(),
        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
    struct stat status {};
    if (!file || fstat(file.get(), &status) != 0) {
        throw MachineFolderError(PathOf(relative), "cannot be written: " + ErrorText(errno));
    }
    if (!S_ISREG(status.st_mode)) {
        throw MachineFolderError(PathOf(relative), NotARegularFile(status.st_mode));
    }
    return file;
}

// Resolves each prefix in turn, "a", "a/b", "a/b/c", so that links among the prefixes are followed
// and confined like any path. EEXIST from mkdirat is accepted in case another process created the
// folder in between.
void FolderFiles::MakeFolders(std::string_view relative) const {
    std::string prefix;
    for (const std::string& name : Names(relative)) {
        prefix += prefix.empty() ? name : "/" + name;
        Location at = Resolve(prefix);
        if (at.danglingLink) {
            throw MachineFolderError(PathOf(prefix), "a link to a missing folder");
        }
        if (at.exists) {
            if (!S_ISDIR(at.status.st_mode)) {
                throw MachineFolderError(PathOf(prefix),
                                         "not a folder but " + KindName(at.status.st_mode));
            }
            continue;
        }
        if (at.missingOn != 0 ||
            (mkdirat(at.parent(), at.name.c_str(), 0777) != 0 && errno != EEXIST)) {
            throw MachineFolderError(
                PathOf(prefix),
                "cannot be created: " + ErrorText(at.missingOn ? at.missingOn : errno));
        }
    }
}

// Returns an errno value instead of throwing: 0 when created, EEXIST for anything already there
// including a dangling link or the folder itself, and ENOENT or ENOTDIR for a missing way.
int FolderFiles::MakeFolder(std::string_view relative) const {
    Location at = Resolve(relative);
    if (at.missingOn != 0) {
        return at.missingOn;
    }
    if (at.exists || at.danglingLink || at.name.empty()) {
        return EEXIST;
    }
    return mkdirat(at.parent(), at.name.c_str(), 0777) == 0 ? 0 : errno;
}

int FolderFiles::WriteNewFile(std::string_view relative, std::span<const uint8_t> bytes) const {
    Location at = Resolve(relative);
    if (at.missingOn != 0) {
        return at.missingOn;
    }
    if (at.exists || at.danglingLink || at.name.empty()) {
        return EEXIST;
    }
    // O_EXCL with O_NOFOLLOW: an entry that appears after Resolve makes the open fail with its
    // errno instead of writing into it.
    FileHandle file(openat(at.parent(), at.name.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file) {
        return errno;
    }
    return WriteAll(file.get(),
                    std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))
               ? 0
               : errno;
}

// Names come in listing order, unsorted; a missing path or a path that is not a folder gives none.
std::optional<std::vector<std::string>> FolderFiles::List(std::string_view relative) const {
    Location at = Resolve(relative);
    if (!at.exists || !S_ISDIR(at.status.st_mode)) {
        return std::nullopt;
    }
    return NamesIn(OpenFolder(at));
}

// Walks every folder below `relative`, going into links that lead to folders inside, and uses
// device and inode numbers so that no folder is visited twice and loops of links end. In a
// confined tree it refuses any path that resolves to the machine folder itself, because the
// folder's own files would be reachable below it.
void FolderFiles::CheckLinksBelow(std::string_view relative) const {
    bool confined = IsConfined(relative);
    std::set<std::pair<dev_t, ino_t>> visited;
    std::vector<std::string> pending = {std::string(relative)};
    auto leadsToTheFolder = [&](std::string_view link) {
        return MachineFolderError(
            PathOf(link),
            "a link that leads to the machine folder itself, and so to its own files");
    };
    while (!pending.empty()) {
        Location at = Resolve(pending.back(), confined);
        // Checked before popping so that the error names the path that led to the folder itself.
        if (confined && at.exists && at.resolved.empty()) {
            throw leadsToTheFolder(pending.back());
        }
        pending.pop_back();
        if (!at.exists || !S_ISDIR(at.status.st_mode) ||
            !visited.insert({at.status.st_dev, at.status.st_ino}).second) {
            continue;
        }
        FileHandle folder = OpenFolder(at);
        std::optional<std::vector<std::string>> names =
            NamesIn(FileHandle(fcntl(folder.get(), F_DUPFD_CLOEXEC, 0)));
        if (!names) {
            continue;
        }
        for (const std::string& name : *names) {
            // Built on the resolved path, so paths below a linked folder name the folder it leads
            // to.
            std::string child = at.resolved.empty() ? name : at.resolved + "/" + name;
            struct stat status {};
            if (fstatat(folder.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
                continue;
            }
            if (S_ISDIR(status.st_mode)) {
                pending.push_back(child);
            } else if (S_ISLNK(status.st_mode)) {
                // Resolving refuses a link that leads out; one that leads to a folder inside
                // makes that folder part of the tree.
                Location target = Resolve(child, confined);
                if (confined && target.exists && target.resolved.empty()) {
                    throw leadsToTheFolder(child);
                }
                if (target.exists && S_ISDIR(target.status.st_mode)) {
                    pending.push_back(target.resolved);
                }
            }
        }
    }
}

// Links are followed, so the facts describe the target. A missing path, or a path missing on the
// way, gives none.
std::optional<FolderFiles::Facts> FolderFiles::FactsOf(std::string_view relative) const {
    Location at = Resolve(relative);
    if (!at.exists) {
        return std::nullopt;
    }
    Facts facts;
    facts.kind = S_ISREG(at.status.st_mode)   ? Kind::RegularFile
                 : S_ISDIR(at.status.st_mode) ? Kind::Folder
                                              : Kind::Other;
    facts.size = static_cast<uint64_t>(at.status.st_size);
    facts.modifiedSeconds = at.status.st_mtim.tv_sec;
    facts.modifiedNanoseconds = static_cast<uint32_t>(at.status.st_mtim.tv_nsec);
    return facts;
}

// The path relative to the machine folder with links followed, "" for the folder itself, or none
// when nothing exists there.
std::optional<std::string> FolderFiles::ResolvedPath(std::string_view relative) const {
    Location at = Resolve(relative);
    return at.exists ? std::optional<std::string>(at.resolved) : std::nullopt;
}

std::optional<std::pair<FileHandle, std::string>> FolderFiles::ParentOf(
    std::string_view relative) const {
    // Only the parent is resolved, so the last name is taken as it stands, and Remove and Rename
    // act on a link itself rather than on its target. Example: "a/b/" gives an empty last name and
    // none.
    size_t separator = relative.find_last_of('/');
    std::string_view parent =
        separator == std::string_view::npos ? std::string_view() : relative.substr(0, separator);
    std::string name(separator == std::string_view::npos ? relative
                                                         : relative.substr(separator + 1));
    if (name.empty() || name == "." || name == "..") {
        return std::nullopt;
    }
    Location at = Resolve(parent);
    if (!at.exists || !S_ISDIR(at.status.st_mode)) {
        return std::nullopt;
    }
    FileHandle folder = OpenFolder(at);
    if (!folder) {
        return std::nullopt;
    }
    return std::make_pair(std::move(folder), std::move(name));
}

int FolderFiles::Remove(std::string_view relative) const {
    auto parent = ParentOf(relative);
    if (!parent) {
        return ENOENT;
    }
    struct stat status {};
    // Not following the name means a link, even one leading to a folder, is removed itself.
    if (fstatat(parent->first.get(), parent->second.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno;
    }
    if (S_ISDIR(status.st_mode)) {
        return EISDIR;
    }
    return unlinkat(parent->first.get(), parent->second.c_str(), 0) == 0 ? 0 : errno;
}

int FolderFiles::RemoveFolder(std::string_view relative) const {
    auto parent = ParentOf(relative);
    if (!parent) {
        return ENOENT;
    }
    struct stat status {};
    if (fstatat(parent->first.get(), parent->second.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno;
    }
    // A link is removed even when it leads to a folder; a real folder is removed only when empty,
    // as unlinkat with AT_REMOVEDIR requires.
    if (S_ISLNK(status.st_mode)) {
        return unlinkat(parent->first.get(), parent->second.c_str(), 0) == 0 ? 0 : errno;
    }
    if (!S_ISDIR(status.st_mode)) {
        return ENOTDIR;
    }
    return unlinkat(parent->first.get(), parent->second.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

int FolderFiles::Rename(std::string_view from, std::string_view to, bool replace) const {
    auto source = ParentOf(from);
    auto target = ParentOf(to);
    if (!source || !target) {
        return ENOENT;
    }
    struct stat status {};
    if (fstatat(source->first.get(), source->second.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno;
    }
    // Without `replace`, any entry at the target name, even a dangling link, gives EEXIST;
    // `status` is reused only to test for existence.
    if (!replace &&
        fstatat(target->first.get(), target->second.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        return EEXIST;
    }
    return renameat(source->first.get(), source->second.c_str(), target->first.get(),
                    target->second.c_str()) == 0
               ? 0
               : errno;
}

}  // namespace orbhelm::platform::host
