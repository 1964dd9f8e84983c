// The agent's storage items over arbitrary bytes and names, through the extension library as
// the program binds it and the host's stand-in behind it: an item file's bytes read as text,
// that text written under a name from the input and read back, and the file name the name
// becomes. The checks: the program reads what the item's encoding says, a written item reads
// back unchanged, and every name becomes one plain file of the storage folder that spells the
// name's UTF-8 and nothing else.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "common/text.h"
#include "fuzz_support.h"
#include "platform/host/machine/agent_extension_file.h"
#include "support/test_pc.h"
#include "task/agent_extension_library.h"

namespace {

using namespace orbhelm;
using namespace orbhelm::platform::host;
using orbhelm::fuzz::Check;

constexpr size_t kMaxFileName = 255;

struct Storage {
    Storage() { std::filesystem::create_directories(folder.path() / kStorageFolder); }

    fuzz::TemporaryFolder folder{"storage"};
    std::shared_ptr<FolderFiles> files = FolderFiles::Open(folder.path());
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

bool IsPlain(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == ' ' || c == '.';
}

// The name's UTF-8 back from its file name; every byte that is not plain is escaped.
void CheckFileName(std::string_view file, std::u16string_view name) {
    Check(!file.starts_with('.'));
    std::string spelled;
    for (size_t i = 0; i < file.size(); ++i) {
        if (file[i] != '%') {
            Check(IsPlain(file[i]));
            spelled.push_back(file[i]);
            continue;
        }
        Check(i + 2 < file.size());
        int high = HexDigit(file[i + 1]);
        int low = HexDigit(file[i + 2]);
        Check(high >= 0 && low >= 0);
        char byte = static_cast<char>(high << 4 | low);
        Check(!IsPlain(byte) || (byte == '.' && i == 0));
        spelled.push_back(byte);
        i += 2;
    }
    Check(spelled == ToUtf8(name));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Storage storage;
    FuzzedDataProvider input(data, size);
    const std::u16string name(UpToNul(FromUtf8(input.ConsumeRandomLengthString(300))));
    const std::string bytes = input.ConsumeRemainingBytesAsString();

    test::TestPc pc;
    AgentExtension& extension = pc.machine.agentExtension;
    extension.installed = true;
    extension.files = storage.files;
    extension.folder = kStorageFolder;
    pc.machine.registry.SetValue(platform::RootKey::LocalMachine, kAgentKey, kAgentInstallDirValue,
                                 StringValue(u"C:\\Program Files\\Brenlow\\Brenlow Agent"));
    AgentExtensionLibrary library(false);
    Check(library.status() == error::kSuccess);

    std::ofstream(storage.folder.path() / kStorageFolder / "item.xml", std::ios::binary) << bytes;
    std::u16string text;
    Check(library.ReadStorageItem(u"item.xml", text) == error::kSuccess);
    Check(text == StorageItemText(bytes));
    Check(StorageItemText(StorageItemBytes(text)) == text);

    const std::string file = StorageItemFileName(name);
    CheckFileName(file, name);
    Status written = library.WriteStorageItem(name, text);
    if (name.empty()) {
        Check(written == error::kInvalidName);
    } else if (file.size() > kMaxFileName) {
        Check(written == error::kFilenameExcedRange);
    } else {
        Check(written == error::kSuccess);
        std::u16string readBack;
        Check(library.ReadStorageItem(name, readBack) == error::kSuccess && readBack == text);
        std::filesystem::remove(storage.folder.path() / kStorageFolder / file);
    }
    return 0;
}
