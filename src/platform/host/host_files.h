// Files on the simulated PC: C: is the machine folder's drive/C, reached through Windows
// paths whose names ignore case; no path leaves that tree by its names, and none leaves the
// machine folder through a link. A file that another program holds open (files-in-use.json,
// or the program of a running service) cannot be deleted; moves delayed until Windows starts
// again are recorded in the outbox.
#pragma once

#include "platform/files.h"
#include "platform/host/machine/machine.h"

namespace orbhelm::platform::host {

class HostFiles : public Files {
public:
    explicit HostFiles(Machine& machine) : machine_(machine) {}
    // The drive as the host itself reaches it (what another program does, the installer's copy
    // of a package, the ini reader): none of these is a call of the program, so none is
    // counted or made to fail.
    static HostFiles Uncounted(Machine& machine) { return HostFiles(machine, false); }

    Status GetCommonAppDataFolder(std::u16string& path) override;
    Status CreateDirectory(std::u16string_view path, const std::u16string* sddl) override;
    Status SetSecurity(std::u16string_view path, std::u16string_view sddl) override;
    Status WriteNewFile(std::u16string_view path, std::span<const uint8_t> data) override;
    Status DeleteFile(std::u16string_view path) override;
    Status FindFirstFile(std::u16string_view pattern, FindData& first,
                         std::unique_ptr<FindHandle>& search) override;
    Status MoveFileEx(std::u16string_view existing, const std::u16string* target,
                      uint32_t flags) override;
    Status CreateFileAndGetSize(std::u16string_view path, uint64_t& size) override;
    Status AppendToFile(std::u16string_view path, std::span<const uint8_t> data) override;
    Status GetFileAttributes(std::u16string_view path, uint32_t& attributes) override;
    Status GetFinalPathName(std::u16string_view path, std::u16string& finalPath) override;
    Status GetSecurity(std::u16string_view path, std::u16string& sddl) override;
    Status ReadFile(std::u16string_view path, size_t maximum, std::vector<uint8_t>& data,
                    uint64_t& size) override;
    Status WriteWholeFile(std::u16string_view path, std::span<const uint8_t> data) override;
    Status CopyFile(std::u16string_view existing, std::u16string_view target,
                    bool failIfExists) override;
    Status RemoveDirectory(std::u16string_view path) override;
    Status SetFileAttributes(std::u16string_view path, uint32_t attributes) override;
    Status GetCurrentDirectory(std::u16string& path) override;
    Status SetCurrentDirectory(std::u16string_view path) override;
    Status GetWindowsDirectory(std::u16string& path) override;
    Status GetSystemDirectory(std::u16string& path) override;

private:
    HostFiles(Machine& machine, bool counted) : machine_(machine), counted_(counted) {}
    bool Fails(const char* call) { return counted_ && machine_.faults.Fails(call); }
    Status Delete(std::u16string_view path);
    void RecordSecurity(std::u16string_view path, std::u16string_view sddl);

    Machine& machine_;
    bool counted_ = true;
};

// Reads what tells which files other programs hold open (the files listed, the services
// running), before an operation that such a file refuses.
void UseWhatTellsFilesInUse(Machine& machine);

}  // namespace orbhelm::platform::host
