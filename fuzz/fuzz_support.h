// What the fuzz targets share: the check that turns a broken promise into a crash libFuzzer
// reports, and a private temporary folder for a target that needs files.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace orbhelm::fuzz {

inline void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// A fresh folder of this process, removed with the object: in memory (/dev/shm) where there
// is such a file system, since the machine folder's writes wait for the disk.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string& purpose)
        : path_(Base() / ("orbhelm-fuzz-" + purpose + "-" + std::to_string(getpid()))) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TemporaryFolder() { std::filesystem::remove_all(path_); }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    static std::filesystem::path Base() {
        std::error_code error;
        return std::filesystem::is_directory("/dev/shm", error)
                   ? std::filesystem::path("/dev/shm")
                   : std::filesystem::temp_directory_path();
    }

    std::filesystem::path path_;
};

}  // namespace orbhelm::fuzz
