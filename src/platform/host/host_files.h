// Files on the simulated PC: C: is the machine folder's drive/C, reached through Windows
// paths whose names ignore case; no path leaves that tree by its names, and none leaves the
// machine folder through a link.
#pragma once

#include "platform/files.h"
#include "platform/host/machine/machine.h"

namespace orbhelm::platform::host {

class HostFiles : public Files {
public:
    explicit HostFiles(Machine& machine) : machine_(machine) {}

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
    Status GetSecurity(std::u16string_view path, std::u16string& sddl) override;
    Status ReadFile(std::u16string_view path, size_t maximum, std::vector<uint8_t>& data,
                    uint64_t& size) override;
    Status WriteWholeFile(std::u16string_view path, std::span<const uint8_t> data) override;

private:
    void RecordSecurity(std::u16string_view path, std::u16string_view sddl);

    Machine& machine_;
};

}  // namespace orbhelm::platform::host
