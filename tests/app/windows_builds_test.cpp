// What the build of the program and the Windows it runs on decide: the WOW64 test, the setup
// ini keys, where the agent's extension library is loaded from, and the registry view.
#include <gtest/gtest.h>

#include "app/mode.h"
#include "platform/host/host_libraries.h"
#include "platform/registry.h"
#include "setup/setup_support.h"
#include "support/process_services.h"
#include "support/test_pc.h"
#include "task/agent_extension_library.h"

namespace orbhelm {
namespace {

using platform::RootKey;
using platform::host::StringValue;

// The host's libraries, with every path the program loads a library from.
class RecordingLibraries : public platform::Libraries {
public:
    Status LoadLibrary(std::u16string_view nameOrPath,
                       std::unique_ptr<platform::Module>& module) override {
        paths.emplace_back(nameOrPath);
        return host.LoadLibrary(nameOrPath, module);
    }
    platform::host::HostLibraries host;
    std::vector<std::u16string> paths;
};

TEST(WindowsBuilds, ChoicesOfEachBuild) {
    struct Case {
        std::string name;
        bool windows32;
        bool wow64;
        bool is64BitProgram;
        bool isWow64;
        bool keysOf64BitWindows;  // "Intel64", "LocationFolder64", "CopyListFiles64"
        std::u16string agentLibrary;
    };
    const Case cases[] = {
        {"64-bit build on 64-bit Windows", false, false, true, false, true,
         u"C:\\Agent\\ZovAgentExt.dll"},
        {"32-bit build on 32-bit Windows", true, false, false, false, false,
         u"C:\\Agent\\ZovAgentExt.dll"},
        // Never reaches a mode on Windows: the entry point hands the run over first.
        {"32-bit build under WOW64", false, true, false, true, true,
         u"C:\\Agent\\x86\\ZovAgentExt.dll"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestPc pc;
        pc.machine.identity.windows32 = c.windows32;
        pc.machine.identity.wow64 = c.wow64;
        // In both views: a process under WOW64 reads the 32-bit one.
        for (std::u16string_view key : {u"SOFTWARE\\Brenlow\\Brenlow Agent",
                                        u"SOFTWARE\\WOW6432Node\\Brenlow\\Brenlow Agent"}) {
            pc.machine.registry.SetValue(RootKey::LocalMachine, key, kAgentInstallDirValue,
                                         StringValue(u"C:\\Agent"));
        }
        RecordingLibraries libraries;
        platform::Services services = platform::Current();
        services.libraries = &libraries;
        platform::ScopedServices recording(services);

        EXPECT_EQ(platform::process().Is64BitProgram(), c.is64BitProgram);
        EXPECT_EQ(IsWow64(), c.isWow64);
        EXPECT_EQ(UseKeysOf64BitWindows(), c.keysOf64BitWindows);
        libraries.paths.clear();
        RunTaskMode(ModeRequest{u"C:\\task.xml", u"C:\\result.xml", {}});
        std::erase(libraries.paths, u"kernel32");  // the WOW64 test
        EXPECT_FALSE(libraries.paths.empty());
        if (!libraries.paths.empty()) {
            EXPECT_EQ(libraries.paths.front(), c.agentLibrary);
        }
    }
}

// 32-bit Windows has one registry view: the keys as written, whatever view is asked for.
TEST(WindowsBuilds, RegistryViewsOf32BitWindows) {
    struct Case {
        std::string name;
        bool windows32;
        bool wow64;
        uint32_t access;
        std::u16string found;  // the value of the key that is opened
    };
    using namespace platform::key_access;
    const Case cases[] = {
        {"64-bit Windows", false, false, kRead, u"native"},
        {"64-bit Windows, 32-bit view", false, false, kRead | kWow64_32Key, u"wow32"},
        {"WOW64", false, true, kRead, u"wow32"},
        {"WOW64, 64-bit view", false, true, kRead | kWow64_64Key, u"native"},
        {"32-bit Windows", true, false, kRead, u"native"},
        {"32-bit Windows, 32-bit view", true, false, kRead | kWow64_32Key, u"native"},
        {"32-bit Windows, 64-bit view", true, false, kRead | kWow64_64Key, u"native"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestPc pc;
        pc.machine.identity.windows32 = c.windows32;
        pc.machine.identity.wow64 = c.wow64;
        pc.machine.registry.SetValue(RootKey::LocalMachine, u"SOFTWARE\\Brenlow", u"View",
                                     StringValue(u"native"));
        pc.machine.registry.SetValue(RootKey::LocalMachine, u"SOFTWARE\\WOW6432Node\\Brenlow",
                                     u"View", StringValue(u"wow32"));
        std::unique_ptr<platform::RegistryKey> key;
        EXPECT_EQ(platform::registry().OpenKey(RootKey::LocalMachine, u"SOFTWARE\\Brenlow",
                                               c.access, key),
                  error::kSuccess);
        if (!key) {
            continue;
        }
        std::u16string value;
        EXPECT_EQ(platform::ReadString(*key, u"View", value), error::kSuccess);
        EXPECT_EQ(value, c.found);
    }
}

}  // namespace
}  // namespace orbhelm
