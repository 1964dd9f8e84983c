// The agent's extension library as the program binds it, over the host's stand-in: where it
// is loaded from, the kept failures, and storage items read and written as files.
#include "task/agent_extension_library.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/text.h"
#include "platform/host/machine/agent_extension_file.h"
#include "support/test_pc.h"

namespace orbhelm {
namespace {

using platform::RootKey;
using platform::host::StorageFault;
using platform::host::StringValue;

// Points the agent extension at the test PC's drive, with items kept in its "storage" subfolder,
// and sets the install folder in the registry the library is loaded from.
class AgentExtensionTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = pc_.UseDrive();
        auto& extension = pc_.machine.agentExtension;
        extension.installed = true;
        // The extension shares the drive's files, so PutItem and ItemFile reach the same storage
        // folder the library uses.
        extension.files = pc_.machine.drive.files;
        extension.folder = "storage";
        SetInstallDir(u"C:\\Program Files\\Brenlow\\Brenlow Agent");
    }

    void SetInstallDir(std::u16string_view folder) {
        pc_.machine.registry.SetValue(RootKey::LocalMachine, kAgentKey, kAgentInstallDirValue,
                                      StringValue(folder));
    }
    // Binary mode writes the bytes exactly, with no newline translation.
    void PutItem(const std::string& file, const std::string& bytes) const {
        std::filesystem::create_directories(folder_ / "storage");
        std::ofstream(folder_ / "storage" / file, std::ios::binary) << bytes;
    }
    std::string ItemFile(const std::string& file) const {
        std::stringstream bytes;
        bytes << std::ifstream(folder_ / "storage" / file, std::ios::binary).rdbuf();
        return bytes.str();
    }

    test::TestPc pc_;
    std::filesystem::path folder_;
};

TEST_F(AgentExtensionTest, ItemsAreReadAndWrittenAsFiles) {
    PutItem("task.xml", "<taskGet/>\xc3\xa9");
    PutItem("wide.xml", std::string("\xFF\xFE<\0a\0/\0>\0", 10));
    PutItem("bom.xml", "\xEF\xBB\xBFtext");
    PutItem("empty.xml", "");
    // The false argument takes the install folder itself rather than its x86 subfolder.
    AgentExtensionLibrary library(false);
    ASSERT_EQ(library.status(), error::kSuccess);
    struct Case {
        std::u16string name;
        Status status;
        std::u16string text;
    };
    // wide.xml is the FF FE mark followed by "<a/>" in UTF-16LE, 2 + 8 = 10 bytes. bom.xml drops
    // its UTF-8 mark. task.xml has no mark and decodes é from C3 A9.
    const Case cases[] = {
        {u"task.xml", error::kSuccess, u"<taskGet/>\u00e9"},
        {u"wide.xml", error::kSuccess, u"<a/>"},
        {u"bom.xml", error::kSuccess, u"text"},
        {u"empty.xml", error::kSuccess, u""},
        {u"missing.xml", error::kFileNotFound, u""},
        {u"", error::kInvalidName, u""},
    };
    for (const Case& c : cases) {
        // Every case, including the failures, expects this text to be replaced.
        std::u16string text = u"stale";
        EXPECT_EQ(library.ReadStorageItem(c.name, text), c.status) << ToUtf8(c.name);
        EXPECT_EQ(text, c.text) << ToUtf8(c.name);
    }

    // Written as UTF-8, or as UTF-16LE with its mark when UTF-8 cannot carry the text.
    EXPECT_EQ(library.WriteStorageItem(u"C:\\Out\\r\u00e9sult.xml", u"<results/>\u20ac"),
              error::kSuccess);
    // Characters that cannot stand in a file name are percent-escaped, and é goes in as its UTF-8
    // bytes %C3%A9. The text is UTF-8, so € becomes E2 82 AC.
    EXPECT_EQ(ItemFile("C%3A%5COut%5Cr%C3%A9sult.xml"), "<results/>\xe2\x82\xac");
    // A lone high surrogate has no UTF-8 form, so the file gets the FF FE mark and then 00 D8 in
    // little-endian order; it reads back unchanged.
    EXPECT_EQ(library.WriteStorageItem(u"lone", std::u16string(1, u'\xD800')), error::kSuccess);
    EXPECT_EQ(ItemFile("lone"), std::string("\xFF\xFE\x00\xD8", 4));
    std::u16string text;
    EXPECT_EQ(library.ReadStorageItem(u"lone", text), error::kSuccess);
    EXPECT_EQ(text, std::u16string(1, u'\xD800'));
    // Writing an empty text truncates the existing item to zero bytes.
    EXPECT_EQ(library.WriteStorageItem(u"task.xml", u""), error::kSuccess);
    EXPECT_EQ(ItemFile("task.xml"), "");
}

// A text that begins with U+FEFF keeps it: in UTF-8 it would read back as the file's mark.
TEST_F(AgentExtensionTest, ATextBeginningWithAByteOrderMarkComesBackWhole) {
    AgentExtensionLibrary library(false);
    const std::u16string written = u"\uFEFF<results/>";
    ASSERT_EQ(library.WriteStorageItem(u"result.xml", written), error::kSuccess);
    std::u16string text;
    EXPECT_EQ(library.ReadStorageItem(u"result.xml", text), error::kSuccess);
    EXPECT_EQ(text, written);
}

TEST_F(AgentExtensionTest, ItemNamesAreOneFileEach) {
    using platform::host::StorageItemFileName;
    // Letters, digits, space, dash, underscore and inner dots are kept. A leading dot becomes %2E,
    // so no name can be "." or "..". Separators, colon, wildcards, quotes, angle brackets, pipe
    // and NUL are escaped.
    EXPECT_EQ(StorageItemFileName(u"get-asf_settings 2.xml"), "get-asf_settings 2.xml");
    EXPECT_EQ(StorageItemFileName(u"..\\..\\x"), "%2E.%5C..%5Cx");
    EXPECT_EQ(StorageItemFileName(u"."), "%2E");
    EXPECT_EQ(StorageItemFileName(u"a/b:c*?\"<>|"), "a%2Fb%3Ac%2A%3F%22%3C%3E%7C");
    EXPECT_EQ(StorageItemFileName(std::u16string(u"a\0b", 3)), "a%00b");

    AgentExtensionLibrary library(false);
    std::u16string text;
    // Escaping keeps this item inside storage, as the file name below shows.
    EXPECT_EQ(library.WriteStorageItem(u"../outside", u"x"), error::kSuccess);
    EXPECT_EQ(ItemFile("%2E.%2Foutside"), "x");
    // A 300-character name is refused with a range error before any file is touched.
    EXPECT_EQ(library.ReadStorageItem(std::u16string(300, u'n'), text), error::kFilenameExcedRange);
}

TEST_F(AgentExtensionTest, FailuresAreKeptAndReturned) {
    struct Case {
        std::string name;
        void (*arrange)(test::TestPc& pc);
        Status status;
    };
    const Case cases[] = {
        {"library missing", [](test::TestPc& pc) { pc.machine.agentExtension.installed = false; },
         error::kModNotFound},
        {"ordinal 100 fails",
         [](test::TestPc& pc) { pc.machine.agentExtension.startStatus = Status{1722}; },
         Status{1722}},
        {"no install folder", [](test::TestPc& pc) { pc.machine.registry = {}; },
         error::kFileNotFound},
        {"empty install folder",
         [](test::TestPc& pc) {
             pc.machine.registry.SetValue(RootKey::LocalMachine, kAgentKey, kAgentInstallDirValue,
                                          StringValue(u""));
         },
         error::kFileNotFound},
        {"path beyond 259 characters",
         [](test::TestPc& pc) {
             // 3 + 241 characters plus the 16-character file part make 260, one past the 259
             // allowed.
             pc.machine.registry.SetValue(RootKey::LocalMachine, kAgentKey, kAgentInstallDirValue,
                                          StringValue(u"C:\\" + std::u16string(241, u'd')));
         },
         error::kFilenameExcedRange},
    };
    // Each case starts from a fresh PC whose extension is installed and whose install folder is
    // set, then breaks one thing. The status kept at construction is returned by both read and
    // write, and the read still clears its text.
    for (const Case& c : cases) {
        test::TestPc pc;
        pc.machine.agentExtension.installed = true;
        pc.machine.registry.SetValue(RootKey::LocalMachine, kAgentKey, kAgentInstallDirValue,
                                     StringValue(u"C:\\Agent"));
        c.arrange(pc);
        AgentExtensionLibrary library(false);
        EXPECT_EQ(library.status(), c.status) << c.name;
        std::u16string text = u"stale";
        EXPECT_EQ(library.ReadStorageItem(u"task.xml", text), c.status) << c.name;
        EXPECT_EQ(text, u"") << c.name;
        EXPECT_EQ(library.WriteStorageItem(u"result.xml", u"<results/>"), c.status) << c.name;
    }
    // 259 characters still fit the buffer: "C:\", 240 "d", "\ZovAgentExt.dll".
    SetInstallDir(u"C:\\" + std::u16string(240, u'd'));
    // The fixture's installed extension accepts the path that comes to exactly 259 characters.
    EXPECT_EQ(AgentExtensionLibrary(false).status(), error::kSuccess);
}

// Where the library is looked for: the install folder, or its x86 folder for a 32-bit process
// on 64-bit Windows.
TEST_F(AgentExtensionTest, LoadedFromTheInstallFolder) {
    // Records each path it is asked to load and fails every load, so the paths can be checked
    // without loading anything.
    class RecordingLibraries : public platform::Libraries {
    public:
        Status LoadLibrary(std::u16string_view path, std::unique_ptr<platform::Module>&) override {
            paths.emplace_back(path);
            return error::kModNotFound;
        }
        std::vector<std::u16string> paths;
    } libraries;
    // Only the libraries are replaced; the rest of the current services stay, installed for the
    // scope of this test.
    platform::Services services = platform::Current();
    services.libraries = &libraries;
    platform::ScopedServices installed(services);
    EXPECT_EQ(AgentExtensionLibrary(false).status(), error::kModNotFound);
    EXPECT_EQ(AgentExtensionLibrary(true).status(), error::kModNotFound);
    // One path per construction, in order: the false argument gives the install folder, the true
    // argument its x86 subfolder.
    EXPECT_EQ(libraries.paths,
              (std::vector<std::u16string>{
                  u"C:\\Program Files\\Brenlow\\Brenlow Agent\\ZovAgentExt.dll",
                  u"C:\\Program Files\\Brenlow\\Brenlow Agent\\x86\\ZovAgentExt.dll"}));
}

TEST_F(AgentExtensionTest, ReadAndWriteFaults) {
    PutItem("task.xml", "<taskGet/>");
    auto& faults = pc_.machine.agentExtension.faults;
    // The read fault is tied to task.xml, so it wins even though the file exists. The write fault
    // has no name and so applies to any item.
    faults.push_back({StorageFault::Operation::Read, u"task.xml", Status{1117}});
    faults.push_back({StorageFault::Operation::Write, std::nullopt, error::kDiskFull});
    AgentExtensionLibrary library(false);
    std::u16string text;
    EXPECT_EQ(library.ReadStorageItem(u"task.xml", text), Status{1117});
    EXPECT_EQ(library.ReadStorageItem(u"other.xml", text), error::kFileNotFound);
    EXPECT_EQ(library.WriteStorageItem(u"result.xml", u"<results/>"), error::kDiskFull);
    // The failed write leaves no file behind.
    EXPECT_FALSE(std::filesystem::exists(folder_ / "storage" / "result.xml"));
}

}  // namespace
}  // namespace orbhelm
