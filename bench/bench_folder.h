// What the benchmarks share: a machine folder in the temporary folder for one benchmark,
// removed at the end, the input sizes a scaling benchmark runs at, and a DASH configuration
// chain of many records.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "broadcom/config_blob.h"
#include "common/crc32.h"

namespace orbhelm::bench {

// 1,000, 10,000 and 100,000 items, timed in milliseconds, fitted to a line.
inline void ScalingRuns(benchmark::internal::Benchmark* runs) {
    runs->Arg(1000)
        ->Arg(10000)
        ->Arg(100000)
        ->Unit(benchmark::kMillisecond)
        ->Complexity(benchmark::oN);
}

inline void AppendU32(std::string& bytes, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<char>(value >> shift));
    }
}

// `count` account records of the operator's role (2), each its flags and role number only,
// then the end of the chain.
inline std::string AccountChain(int64_t count) {
    const std::vector<uint8_t> data = {1, 4, 1, 0, 0, 0, 5, 4, 2, 0, 0, 0};
    const uint32_t allocated = 16;
    std::string record;
    record.push_back(static_cast<char>(record_type::kUserAccount));
    record.push_back(static_cast<char>(record_flags::kWrittenHere));
    record.append(2, '\0');
    AppendU32(record, allocated);
    AppendU32(record, static_cast<uint32_t>(data.size()));
    AppendU32(record, Crc32(data));
    record.append(data.begin(), data.end());
    record.append(allocated - data.size(), '\0');
    std::string chain;
    chain.reserve(record.size() * static_cast<size_t>(count) + 16);
    for (int64_t i = 0; i < count; ++i) {
        chain += record;
    }
    chain.append(16, '\xFF');
    return chain;
}

class Folder {
public:
    explicit Folder(const std::string& name)
        : path_(std::filesystem::temp_directory_path() /
                ("orbhelm-bench-" + std::to_string(getpid()) + "-" + name)) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
        Write("machine.json", R"({"format": 1})");
    }
    ~Folder() { std::filesystem::remove_all(path_); }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // A file of the folder, its folders made as needed.
    void Write(const std::string& name, std::string_view bytes) const {
        std::filesystem::path file = path_ / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary).write(bytes.data(), bytes.size());
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace orbhelm::bench
