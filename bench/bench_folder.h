// What the benchmarks share: a machine folder in the temporary folder for one benchmark,
// removed at the end, and the input sizes a scaling benchmark runs at.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace orbhelm::bench {

// 1,000, 10,000 and 100,000 items, timed in milliseconds, fitted to a line.
inline void ScalingRuns(benchmark::internal::Benchmark* runs) {
    runs->Arg(1000)
        ->Arg(10000)
        ->Arg(100000)
        ->Unit(benchmark::kMillisecond)
        ->Complexity(benchmark::oN);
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
