// The files of a machine folder, reached only inside it. Every loader and writer of the host
// backend goes through here:
//  - a path is relative to the folder and resolved name by name from the folder's own handle;
//    a link is followed only while it stays inside the folder, and a link that leads out (or
//    a loop of links) is refused, naming it;
//  - a file is read only when it is a regular file, and never beyond a limit;
//  - a file is written back by replacing it whole: a temporary file beside it, flushed, then
//    renamed over it, so that a reader sees the old file or the new one, never a part;
//  - the trees whose paths the program names (the drive, the agent's storage) never lead to
//    the folder's own files, which the program must not reach.
// Paths use '/' between names. Refusals are MachineFolderError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orbhelm::platform::host {

// A folder that cannot be read as a machine; what() names the file and the fault on one line.
class MachineFolderError : public std::runtime_error {
public:
    MachineFolderError(const std::filesystem::path& file, const std::string& fault);
    explicit MachineFolderError(const std::string& message) : std::runtime_error(message) {}
};

inline constexpr size_t kExcerptLimit = 60;

// A value as a message shows it: at most `limit` bytes (cut at a character boundary, "..."
// marking the cut) with control characters escaped, so that the message stays one short line.
std::string Excerpt(std::string_view text, size_t limit = kExcerptLimit);
// The same in double quotes.
std::string Quoted(std::string_view text, size_t limit = kExcerptLimit);

// A file descriptor, closed with the object.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();

    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Writes every byte, again after an interruption; false on a failure.
bool WriteAll(int fd, std::string_view bytes);

class FolderFiles {
public:
    // What a path names once its links are followed.
    enum class Kind { Missing, RegularFile, Folder, DanglingLink, Other };

    // Opens the folder; `path` itself may be or pass through links, since the user chose it.
    static std::shared_ptr<FolderFiles> Open(const std::filesystem::path& path);

    const std::filesystem::path& path() const { return path_; }
    // The host path of a file of the folder, for messages.
    std::filesystem::path PathOf(std::string_view relative) const;

    // Waits until no other run holds the folder, then holds its exclusive advisory lock (flock
    // of the folder itself) for as long as this object lives.
    void Lock();

    // A path below one of `trees` (names at the folder's top) may not lead, through links or by
    // its names, to one of `ownFiles` (files and folders at the top) or below it: it is refused
    // as a link out of the folder is.
    void Confine(std::set<std::string> trees, std::set<std::string> ownFiles);

    // Removes the temporary files that runs stopped half way through a replacement left
    // anywhere in the folder (links are not followed).
    void RemoveTemporaryFiles() const;

    Kind KindOf(std::string_view relative) const;
    // Whether the path's last name is a link (one that stays inside the folder).
    bool IsLink(std::string_view relative) const;
    // Refuses anything at `relative` but a regular file, a link to a missing file included.
    void CheckFileIfPresent(std::string_view relative) const;
    // The same for a folder.
    void CheckFolderIfPresent(std::string_view relative) const;

    // The bytes of a regular file, at most `limit` of them: anything else is refused.
    std::string Read(std::string_view relative, size_t limit) const;
    // The same for a file that may be missing; a link to a missing file is refused.
    std::optional<std::string> ReadIfPresent(std::string_view relative, size_t limit) const;
    // Replaces the file (or the file a link inside the folder names) atomically.
    void Replace(std::string_view relative, std::string_view contents) const;
    // A regular file opened for appending, created when missing.
    FileHandle OpenForAppend(std::string_view relative) const;

    // The folder and any missing folder above it; refused when a name on the way is no folder.
    void MakeFolders(std::string_view relative) const;
    // mkdir: 0 or the errno (EEXIST when something has that name, ENOENT without parent).
    int MakeFolder(std::string_view relative) const;
    // A new file with these bytes: 0 or the errno (EEXIST when something has that name).
    int WriteNewFile(std::string_view relative, std::span<const uint8_t> bytes) const;
    // The names in a folder; none when it is missing or no folder.
    std::optional<std::vector<std::string>> List(std::string_view relative) const;

    // What stands at a path (links inside the folder followed); none when nothing does.
    struct Facts {
        Kind kind = Kind::Missing;
        uint64_t size = 0;
        int64_t modifiedSeconds = 0;  // since 1970, UTC
        uint32_t modifiedNanoseconds = 0;
    };
    std::optional<Facts> FactsOf(std::string_view relative) const;
    // The path, inside the folder, that `relative` leads to with every link on its way
    // followed; none when nothing stands there.
    std::optional<std::string> ResolvedPath(std::string_view relative) const;
    // unlink of a file, or of a link itself: 0 or the errno (EISDIR for a folder).
    int Remove(std::string_view relative) const;
    // rmdir of an empty folder, or unlink of a link itself: 0 or the errno (ENOTEMPTY while
    // anything is inside, ENOTDIR for a file).
    int RemoveFolder(std::string_view relative) const;
    // rename: 0 or the errno; EEXIST when `to` is taken and `replace` is false.
    int Rename(std::string_view from, std::string_view to, bool replace) const;

    // Refuses any link in the tree below `relative` that leads out of the folder, also below
    // the folders such links reach; in a confined tree, also one that leads to the folder's
    // own files or to the folder itself.
    void CheckLinksBelow(std::string_view relative) const;

private:
    struct Location;

    FolderFiles(std::filesystem::path path, FileHandle root, std::string realPath)
        : path_(std::move(path)), root_(std::move(root)), realPath_(std::move(realPath)) {}

    Location Resolve(std::string_view relative) const;
    // `confined`: the path may not lead to the folder's own files.
    Location Resolve(std::string_view relative, bool confined) const;
    bool IsConfined(std::string_view relative) const;
    // Refuses what stands at `at` unless it is a regular file or nothing.
    void CheckFile(std::string_view relative, const Location& at) const;
    FileHandle OpenFolder(const Location& at) const;
    // The folder that holds the path's last name, open, and that name; the name is not
    // followed should it be a link.
    std::optional<std::pair<FileHandle, std::string>> ParentOf(std::string_view relative) const;

    std::filesystem::path path_;
    FileHandle root_;
    std::string realPath_;  // the folder's absolute path without links, for absolute link targets
    std::set<std::string> confinedTrees_;
    std::set<std::string> ownFiles_;
};

}  // namespace orbhelm::platform::host
