// Whole machine folders over arbitrary text: the input is a folder packed as text, each file
// after a line "--- <path>" and each link as a line "--> <path> <target>", unpacked into a
// fresh folder and loaded as the host program loads it (locked, then read). Paths are plain
// names, a file of storage/ or a path below drive/; a link may also lead into a folder beside
// the machine folder. A folder either loads, and then loads again alike, or is
// refused with MachineFolderError; any other exception or a crash is a finding.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/host/machine/machine_folder.h"

namespace {

using namespace orbhelm::platform::host;
using orbhelm::fuzz::Check;

bool IsPlainName(std::string_view name) {
    if (name.empty() || name.starts_with('.') || name.size() > 64) {
        return false;
    }
    for (char c : name) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '_' || c == '.' || c == ' ';
        if (!plain) {
            return false;
        }
    }
    return true;
}

// Plain names joined by '/', at most `depth` of them.
bool IsPlainPath(std::string_view path, int depth) {
    for (int i = 0; i < depth; ++i) {
        size_t slash = path.find('/');
        if (!IsPlainName(path.substr(0, slash))) {
            return false;
        }
        if (slash == std::string_view::npos) {
            return true;
        }
        path.remove_prefix(slash + 1);
    }
    return false;
}

bool IsFolderPath(std::string_view path) {
    return IsPlainName(path) || (path.starts_with("storage/") && IsPlainName(path.substr(8))) ||
           (path.starts_with("drive/") && IsPlainPath(path.substr(6), 10));
}

// A relative link target of plain names and "..".
bool IsLinkTarget(std::string_view target) {
    while (target.starts_with("../")) {
        target.remove_prefix(3);
    }
    return IsPlainPath(target, 10);
}

class Workspace {
public:
    Workspace() { Reset(); }

    const std::filesystem::path& machine() const { return machine_; }

    // An empty machine folder, beside a folder outside it that holds a file.
    void Reset() const {
        std::filesystem::remove_all(machine_);
        std::filesystem::remove_all(outside_);
        std::filesystem::create_directories(machine_);
        std::filesystem::create_directories(outside_);
        std::ofstream(outside_ / "machine.json") << R"({"format": 1})";
    }

    void Put(std::string_view path, std::string_view text) const {
        std::filesystem::path file = machine_ / path;
        std::error_code error;
        std::filesystem::create_directories(file.parent_path(), error);
        std::ofstream(file, std::ios::binary)
            .write(text.data(), static_cast<std::streamsize>(text.size()));
    }

    // A link that leads into the folder or into the folder beside it, never further.
    void Link(std::string_view path, std::string_view target) const {
        std::filesystem::path link = machine_ / path;
        std::filesystem::path reached = (link.parent_path() / target).lexically_normal();
        if (reached.lexically_relative(root_.path()).native().starts_with("..")) {
            return;
        }
        std::error_code error;
        std::filesystem::create_directories(link.parent_path(), error);
        std::filesystem::create_symlink(std::filesystem::path(target), link, error);
    }

private:
    orbhelm::fuzz::TemporaryFolder root_{"machine-folder"};
    std::filesystem::path machine_ = root_.path() / "machine";
    std::filesystem::path outside_ = root_.path() / "outside";
};

// Unpacks the input; every entry whose path is not one of the folder's is left out.
void Unpack(std::string_view input, const Workspace& workspace) {
    std::optional<std::string> path;
    std::string text;
    auto flush = [&] {
        if (path && IsFolderPath(*path)) {
            workspace.Put(*path, text);
        }
        path.reset();
        text.clear();
    };
    while (!input.empty()) {
        size_t end = input.find('\n');
        std::string_view line = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
        if (line.starts_with("--- ")) {
            flush();
            path = std::string(line.substr(4));
        } else if (line.starts_with("--> ")) {
            flush();
            std::string_view link = line.substr(4);
            size_t blank = link.find(' ');
            if (blank != std::string_view::npos && IsFolderPath(link.substr(0, blank)) &&
                IsLinkTarget(link.substr(blank + 1))) {
                workspace.Link(link.substr(0, blank), link.substr(blank + 1));
            }
        } else if (path) {
            text.append(line);
            if (end != std::string_view::npos) {
                text.push_back('\n');
            }
        }
    }
    flush();
}

bool Load(const std::filesystem::path& folder) {
    try {
        Machine machine;
        std::shared_ptr<FolderFiles> files = FolderFiles::Open(folder);
        files->Lock();
        LoadMachineFolder(std::move(files), machine);
        return true;
    } catch (const MachineFolderError&) {
        return false;  // the refusal a broken folder gets
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Workspace workspace;
    workspace.Reset();
    Unpack(std::string_view(reinterpret_cast<const char*>(data), size), workspace);
    if (Load(workspace.machine())) {
        Check(Load(workspace.machine()));
    }
    return 0;
}
