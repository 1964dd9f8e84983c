// Fuzz target for the loaders of the machine folder's JSON files: whatever the text, each
// loader ends in its result or in a MachineFolderError, never in a crash or another exception.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/host/machine/machine_folder.h"

namespace {

using namespace orbhelm::platform::host;

// An empty folder for the files that a byte array of wmi.json may name.
struct EmptyFolder {
    orbhelm::fuzz::TemporaryFolder folder{"machine-file"};
    std::shared_ptr<FolderFiles> files = FolderFiles::Open(folder.path());
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    static const EmptyFolder folder;
    for (std::string_view name : MachineFileNames()) {
        Machine machine;
        try {
            LoadMachineFile(*folder.files, name, text, machine);
        } catch (const MachineFolderError&) {
            // the refusal a broken file gets
        }
    }
    return 0;
}
