// Registry keys and values found as Windows finds them: names in any letter case (the Latin-1
// letters too), separators at a key's ends ignored, each view of 64-bit Windows, and an open key
// reading what is there at each read.
#include <gtest/gtest.h>

#include "common/text.h"
#include "platform/platform.h"
#include "support/test_pc.h"

namespace orbhelm {
namespace {

using platform::RootKey;
using platform::host::DwordValue;

// Seeds the simulated registry before each test. The Café key and Nåme value hold Latin-1 letters.
// Vendor holds Level 4 in the plain key and 2 under WOW6432Node, so the two views can be told
// apart.
class HostRegistryTest : public ::testing::Test {
protected:
    HostRegistryTest() {
        auto& registry = pc_.machine.registry;
        registry.SetValue(RootKey::LocalMachine, u"SOFTWARE\\Caf\u00e9\\\u00ffes", u"N\u00e5me",
                          DwordValue(1));
        registry.SetValue(RootKey::LocalMachine, u"SOFTWARE\\Vendor", u"Level", DwordValue(4));
        registry.SetValue(RootKey::LocalMachine, u"SOFTWARE\\WOW6432Node\\Vendor", u"Level",
                          DwordValue(2));
        registry.SetValue(RootKey::CurrentUser, u"Other", u"Level", DwordValue(7));
    }

    // The DWORD read, or the status of the open or of the read.
    std::string Read(RootKey root, std::u16string_view subKey, std::u16string_view name,
                     uint32_t access = platform::key_access::kRead) {
        std::unique_ptr<platform::RegistryKey> key;
        if (Status status = platform::registry().OpenKey(root, subKey, access, key);
            status != error::kSuccess) {
            // The "open" or "read" prefix tells which step failed, so one string column per case
            // covers success and both failures.
            return "open " + std::to_string(ToCode(status));
        }
        uint32_t value = 0;
        if (Status status = platform::ReadDword(*key, name, value); status != error::kSuccess) {
            return "read " + std::to_string(ToCode(status));
        }
        return std::to_string(value);
    }

    test::TestPc pc_;
};

TEST_F(HostRegistryTest, NamesIgnoreCaseAsWindowsDoes) {
    using platform::key_access::kWow64_32Key;
    using platform::key_access::kWow64_64Key;
    struct Case {
        RootKey root;
        std::u16string subKey;
        std::u16string name;
        uint32_t access;
        std::string read;
    };
    // The uppercase of ÿ is Ÿ at U+0178, outside Latin-1, so the second case shows case folding
    // reaching past that range. Cafe without the accent and Name without the ring do not match, so
    // accents are not ignored. A leading backslash and a doubled trailing one are ignored.
    // kWow64_32Key reads 2 from WOW6432Node, while kWow64_64Key reads 4. CurrentUser has no
    // Software\Vendor, so each root keeps its own keys.
    const Case cases[] = {
        {RootKey::LocalMachine, u"SOFTWARE\\Caf\u00e9\\\u00ffes", u"N\u00e5me", 0, "1"},
        {RootKey::LocalMachine, u"software\\CAF\u00c9\\\u0178ES", u"n\u00c5ME", 0, "1"},
        {RootKey::LocalMachine, u"\\SOFTWARE\\Caf\u00e9\\\u00ffes\\\\", u"N\u00e5me", 0, "1"},
        {RootKey::LocalMachine, u"SOFTWARE\\Cafe\\\u00ffes", u"N\u00e5me", 0, "open 2"},
        {RootKey::LocalMachine, u"SOFTWARE\\Caf\u00e9\\\u00ffes", u"Name", 0, "read 2"},
        {RootKey::LocalMachine, u"SOFTWARE\\Caf\u00e9", u"N\u00e5me", 0, "read 2"},
        {RootKey::LocalMachine, u"Software\\Vendor", u"LEVEL", kWow64_64Key, "4"},
        {RootKey::LocalMachine, u"Software\\Vendor", u"level", kWow64_32Key, "2"},
        {RootKey::CurrentUser, u"Software\\Vendor", u"Level", 0, "open 2"},
        // Opened again after another key, the first key is still itself.
        {RootKey::LocalMachine, u"Software\\Vendor", u"Level", kWow64_64Key, "4"},
        {RootKey::CurrentUser, u"other", u"LEVEL", 0, "7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.subKey) + " " + ToUtf8(c.name));
        // Access is kRead with the case's view bit added; a case with 0 reads the default view.
        EXPECT_EQ(Read(c.root, c.subKey, c.name, platform::key_access::kRead | c.access), c.read);
    }
}

TEST_F(HostRegistryTest, AnOpenKeyReadsTheValuesThereAtEachRead) {
    std::unique_ptr<platform::RegistryKey> key;
    // The key is opened with access 0, before Later exists and while Level is still 7.
    ASSERT_EQ(platform::registry().OpenKey(RootKey::CurrentUser, u"Other", 0, key),
              error::kSuccess);
    uint32_t value = 0;
    EXPECT_EQ(platform::ReadDword(*key, u"Later", value), error::kFileNotFound);
    // Written through the key name and value name in other letters, the new value is still found
    // by the key opened before it.
    pc_.machine.registry.SetValue(RootKey::CurrentUser, u"OTHER", u"later", DwordValue(9));
    pc_.machine.registry.SetValue(RootKey::CurrentUser, u"Other", u"Level", DwordValue(8));
    EXPECT_EQ(platform::ReadDword(*key, u"Later", value), error::kSuccess);
    EXPECT_EQ(value, 9u);
    EXPECT_EQ(platform::ReadDword(*key, u"Level", value), error::kSuccess);
    EXPECT_EQ(value, 8u);
}

}  // namespace
}  // namespace orbhelm
