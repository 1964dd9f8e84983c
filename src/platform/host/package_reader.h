// A running orbhelm-msi-reader with one package open (package_reader_protocol.h). Should the
// reader crash, hang or answer nonsense, it is stopped and every later query fails: the
// program sees a package that cannot be read.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/status.h"
#include "platform/host/machine/folder_files.h"
#include "platform/host/package_reader_protocol.h"

namespace orbhelm::platform::host {

// The reader program: orbhelm-msi-reader beside the running program; none when it is not there.
std::optional<std::filesystem::path> PackageReaderProgram();

class PackageReader {
public:
    // Starts the reader on a package file (`name` names the package in messages): 0, or
    // ERROR_OPEN_FAILED (110) when the reader cannot be started or cannot open the package.
    [[nodiscard]] static Status Open(const std::string& package, std::string name,
                                     std::unique_ptr<PackageReader>& reader);
    // Stops the reader.
    ~PackageReader();
    PackageReader(const PackageReader&) = delete;
    PackageReader& operator=(const PackageReader&) = delete;

    // Runs a query: false when the reader failed (and has been stopped).
    bool Query(std::string_view sql, package_reader::QueryAnswer& answer);

private:
    PackageReader(pid_t process, FileHandle socket, std::string name)
        : process_(process), socket_(std::move(socket)), name_(std::move(name)) {}

    std::optional<std::string> Answer();
    // Stops the reader; once it has failed, tells the administrator how it ended.
    void Stop(bool failed);

    pid_t process_;
    FileHandle socket_;
    std::string name_;
};

}  // namespace orbhelm::platform::host
