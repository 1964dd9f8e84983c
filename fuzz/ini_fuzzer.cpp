// Setup ini files over arbitrary bytes, read as the setup modes read them: the host's profile
// service (the file's encoding, sections, keys, blanks and quotes as Windows treats them),
// every setup key at its buffer size, the options as numbers, and what the modes make of the
// values (folder patterns, package paths, commands). A second file puts a value from the input
// in quotes before arbitrary lines. The checks: a value is given whole or refused for its
// size, never cut; a quoted value comes back exactly; a command keeps its program in quotes.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "common/text.h"
#include "fuzz_support.h"
#include "platform/host/host_profile.h"
#include "platform/platform.h"
#include "setup/setup_support.h"
#include "support/test_pc.h"

namespace {

using namespace orbhelm;
using namespace orbhelm::platform::host;
using orbhelm::fuzz::Check;

struct Key {
    const char16_t* name;
    size_t size;
};

constexpr Key kSetupKeys[] = {
    {u"Intel", kCommandValueSize},
    {u"Intel64", kCommandValueSize},
    {u"ServiceName", kServiceNameSize},
    {u"DestinationPath", kFolderPatternSize},
    {u"ServiceInstallCmd", kListOrCommandSize},
    {u"ServiceRemoveCmd", kListOrCommandSize},
    {u"LocationFolder", kFolderPatternSize},
    {u"LocationFolder64", kFolderPatternSize},
    {u"CopyListFiles", kListOrCommandSize},
    {u"CopyListFiles64", kListOrCommandSize},
};

constexpr char16_t kIniFile[] = u"C:\\Setup\\setup.ini";
constexpr char16_t kQuotedFile[] = u"C:\\Setup\\quoted.ini";

struct SetupDrive {
    SetupDrive() { std::filesystem::create_directories(folder.path() / "C" / "Setup"); }

    void Put(const std::string& name, const std::string& bytes) const {
        std::ofstream(folder.path() / "C" / "Setup" / name, std::ios::binary) << bytes;
    }

    fuzz::TemporaryFolder folder{"ini"};
    std::shared_ptr<FolderFiles> files = FolderFiles::Open(folder.path());
};

void CheckCommands(std::u16string_view value) {
    CommandParts parts = SplitCommand(value);
    Check(parts.program.size() + parts.rest.size() <= value.size());
    CommandToRun run;
    if (InstallerCommand(value, run) == error::kSuccess) {
        Check(run.commandLine.starts_with(u"\"" + run.application + u"\"") &&
              run.commandLine.ends_with(parts.rest));
    }
    if (CommandInFolder(u"C:\\Agent\\", value, run) == error::kSuccess) {
        Check(run.commandLine == u"\"C:\\Agent\\" + std::u16string(parts.program) + u"\"" +
                                     std::u16string(parts.rest));
    }
    std::u16string packagePath;
    if (ExtractPackagePath(value, packagePath) == error::kSuccess && !packagePath.empty()) {
        Check(value.find(packagePath + u"\"") != std::u16string_view::npos &&
              packagePath.find(u":\\") == 1);
    }
    std::u16string expanded;
    if (ExpandProgramFolder(value, expanded) == error::kSuccess) {
        Check(expanded.size() < kCommandValueSize);
    }
    if (value.find(u'%') == std::u16string_view::npos) {
        Check(ApplyPattern(value, u"C:\\Agent\\") == value);
    }
}

void ReadSetupFile() {
    for (const Key& key : kSetupKeys) {
        std::u16string whole;
        platform::profile().GetPrivateProfileString(u"Setup", key.name, u"", whole, 1 << 20,
                                                    kIniFile);
        Check(whole.find(u'\n') == std::u16string::npos);
        std::u16string value;
        Status status = ReadSetupValue(kIniFile, u"Setup", key.name, key.size, value);
        if (whole.size() < key.size) {
            Check(status == error::kSuccess && value == whole);
            CheckCommands(value);
        } else {
            Check(status == error::kFilenameExcedRange);
        }
    }
    for (const char16_t* option : {u"Upgrade", u"Downgrade"}) {
        std::u16string text;
        platform::profile().GetPrivateProfileString(u"Options", option, u"", text, 1 << 20,
                                                    kIniFile);
        uint32_t number = platform::profile().GetPrivateProfileInt(u"Options", option, 7, kIniFile);
        Check(number == (text.empty() ? 7u : ProfileNumber(text)));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const SetupDrive drive;
    FuzzedDataProvider input(data, size);
    std::string quoted = input.ConsumeRandomLengthString(600);
    std::erase(quoted, '\n');
    const std::string lines = input.ConsumeRemainingBytesAsString();
    drive.Put("setup.ini", lines);
    drive.Put("quoted.ini", "\xEF\xBB\xBF[Fuzz]\r\nKey = \"" + quoted + "\"\r\n" + lines);

    test::TestPc pc;
    pc.machine.drive.files = drive.files;
    pc.machine.drive.tree.clear();
    ReadSetupFile();

    const std::u16string expected = FromUtf8(quoted);
    std::u16string value;
    uint32_t length =
        platform::profile().GetPrivateProfileString(u"fuzz", u"KEY", u"-", value, 700, kQuotedFile);
    Check(value == expected && length == value.size());
    platform::profile().GetPrivateProfileString(u"Fuzz", u"Key", u"-", value, 3, kQuotedFile);
    Check(value == expected.substr(0, 2));
    return 0;
}
