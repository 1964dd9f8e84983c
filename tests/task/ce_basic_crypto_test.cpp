// The task encryption on the host: the cipher texts of the Windows base provider, the
// provider's key set, the settings, and the failures reported to the event log.
#define OPENSSL_SUPPRESS_DEPRECATED  // RC4_set_key: the plain cipher, without a provider
#include "task/ce_basic_crypto.h"

#include <gtest/gtest.h>
#include <openssl/md5.h>
#include <openssl/rc4.h>

#include <fstream>
#include <random>
#include <sstream>

#include "common/base64.h"
#include "common/bytes.h"
#include "common/text.h"
#include "support/event_log.h"
#include "support/test_pc.h"
#include "task/crypto_cases.h"
#include "task/task_processor.h"

namespace orbhelm {
namespace {

using platform::RootKey;

// Fixture that gives each test a fresh simulated PC with its drive in use, the event-logging key
// under LocalMachine, and a newly constructed process event reporter in place of any earlier one.
class TaskEncryption : public ::testing::Test {
protected:
    void SetUp() override {
        drive_ = pc_.UseDrive();
        pc_.machine.registry.CreateKey(RootKey::LocalMachine, kEventLoggingKey);
        // The reporter is replaced on every SetUp, so the reporter one test leaves behind is not
        // the one the next test runs with.
        ProcessEventReporter() = EventReporter();
    }

    // The texts of the default event log.
    std::string EventLog() const {
        // The log file is read whole on each call, so every Count sees the log as it stands at
        // that moment; a missing file gives an empty text and a count of 0.
        std::stringstream text;
        text << std::ifstream(drive_ / "C/Program Files/Brenlow/Brenlow Agent/Logs/a.log").rdbuf();
        return text.str();
    }
    size_t Count(const std::string& text) const {
        size_t count = 0;
        std::string log = EventLog();
        // The search resumes one character past each match, so overlapping matches are counted
        // too; an empty log gives 0.
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
            ++count;
        }
        return count;
    }

    // Task settings such as the password and salt are written as values under kTraceKey in
    // LocalMachine on the simulated registry.
    void SetProgramValue(std::u16string_view name, platform::RegistryValue value) {
        pc_.machine.registry.SetValue(RootKey::LocalMachine, kTraceKey, name, std::move(value));
    }

    test::TestPc pc_;
    // Root of the simulated drive; EventLog finds the agent's log file under it.
    std::filesystem::path drive_;
};

TEST_F(TaskEncryption, CipherTextsOfTheBaseProvider) {
    for (const test::CryptoCase& c : test::CryptoCases()) {
        CEBasicCrypto crypto(c.salt);
        std::u16string cipherText = u"stale";
        EXPECT_EQ(crypto.Encrypt(c.plainText, c.password, cipherText), error::kSuccess);
        EXPECT_EQ(cipherText, c.cipherText) << ToUtf8(c.plainText);
        std::u16string plainText = u"stale";
        EXPECT_EQ(crypto.Decrypt(c.cipherText, c.password, plainText), error::kSuccess);
        EXPECT_EQ(plainText, c.plainText);
        // RC4 keeps the length: n characters are 2n bytes.
        std::vector<uint8_t> bytes;
        // Worked number: "AdminKey-123" is 12 UTF-16 units, so 24 bytes, and its Base64 text is 32
        // characters, as its cipher text in the cases is.
        EXPECT_EQ(Base64Decode(c.cipherText, bytes), error::kSuccess);
        EXPECT_EQ(bytes.size(), 2 * c.plainText.size()) << ToUtf8(c.plainText);
    }
}

// The key of the base provider, made by OpenSSL: the first 5 digest bytes and 11 zeros.
std::u16string ReferenceCipherText(std::u16string_view plainText) {
    std::vector<uint8_t> material(kDefaultTaskSalt.begin(), kDefaultTaskSalt.end());
    std::vector<uint8_t> password = Utf16LeBytes(kDefaultTaskPassword);
    material.insert(material.end(), password.begin(), password.end());
    uint8_t digest[MD5_DIGEST_LENGTH];
    MD5(material.data(), material.size(), digest);
    uint8_t key[16] = {};
    std::copy_n(digest, 5, key);
    RC4_KEY rc4;
    RC4_set_key(&rc4, sizeof key, key);
    std::vector<uint8_t> bytes = Utf16LeBytes(plainText);
    std::vector<uint8_t> encrypted(bytes.size());
    RC4(&rc4, bytes.size(), bytes.data(), encrypted.data());
    return Base64Encode(encrypted);
}

TEST_F(TaskEncryption, AgreesWithTheDerivationDoneByOpenSsl) {
    std::mt19937 random(12);
    TaskProcessor processor({}, false);
    for (int i = 0; i < 50; ++i) {
        // Lengths run from 0 to 79 units, so the empty text is among the cases.
        std::u16string text(random() % 80, u'\0');
        for (char16_t& c : text) {
            // Each unit is from 1 to 0xD7FF: never zero and always below the surrogate range that
            // starts at 0xD800, so every text is valid UTF-16 of single units.
            c = static_cast<char16_t>(random() % 0xD7FF + 1);
        }
        std::u16string cipherText = processor.EncryptString(text);
        EXPECT_EQ(cipherText, ReferenceCipherText(text));
        EXPECT_EQ(processor.DecryptString(cipherText), text);
    }
}

TEST_F(TaskEncryption, TextThatIsNotBase64DecryptsToNothing) {
    pc_.SetTraceLevel(4);
    TaskProcessor processor({}, false);
    EXPECT_EQ(processor.DecryptString(u"not base64!"), u"");
    EXPECT_EQ(processor.DecryptString(u""), u"");
    // Both calls trace, but the failure text appears only once in the event log.
    EXPECT_EQ(Count("<![CDATA[FAILED_RETURN d]]>"), 1u);
    EXPECT_NE(EventLog().find("severity='2' hostName='ORBHELM-PC' source='CEBasicCrypto("),
              std::string::npos);
    EXPECT_EQ(pc_.debugOutput(), (std::vector<std::u16string>{u"TaskProcessor::DecryptString",
                                                              u"TaskProcessor::DecryptString"}));
}

TEST_F(TaskEncryption, TheKeySetIsCreatedWithItsAccessListOnce) {
    TaskProcessor processor({}, false);
    std::u16string cipherText = processor.EncryptString(u"AdminKey-123");
    EXPECT_EQ(cipherText, u"8WvW4wwKTpsGVbNmm2m4TMabZvzBgrw5");
    ASSERT_EQ(pc_.machine.crypto.machineKeySets.count(u"CEBASIC"), 1u);
    EXPECT_EQ(pc_.machine.crypto.machineKeySets.at(u"CEBASIC").sddl,
              u"D:(A;;0x1FFFFF;;;BA)(A;;0x1FFFFF;;;SY)");
    // Only the first opening fails, before the key set exists; the decrypt below finds it made and
    // adds no further failure.
    EXPECT_EQ(Count("FAILED_LAST 80090016"), 1u);  // the first opening, before it was made
    EXPECT_EQ(processor.DecryptString(cipherText), u"AdminKey-123");
    EXPECT_EQ(Count("FAILED_LAST"), 1u);
}

// A key set that can be neither opened nor created: the same key from a verify-only context.
TEST_F(TaskEncryption, WithoutAKeySetTheSameCipherTexts) {
    // Creating a key set is refused, so every opening both fails to find the set and fails to make
    // it.
    pc_.machine.crypto.createKeySetError = error::kAccessDenied;
    TaskProcessor processor({}, false);
    EXPECT_EQ(processor.EncryptString(u"AdminKey-123"), u"8WvW4wwKTpsGVbNmm2m4TMabZvzBgrw5");
    EXPECT_EQ(processor.DecryptString(u"8WvW4wwKTpsGVbNmm2m4TMabZvzBgrw5"), u"AdminKey-123");
    EXPECT_TRUE(pc_.machine.crypto.machineKeySets.empty());
    // Two calls, two failed openings and two refused creations: the key set is looked for again on
    // each call rather than once per processor.
    EXPECT_EQ(Count("FAILED_LAST 80090016"), 2u);
    EXPECT_EQ(Count("FAILED_LAST 5]]>"), 2u);
}

TEST_F(TaskEncryption, PasswordAndSaltAreSettings) {
    using platform::host::StringValue;
    pc_.SetTraceLevel(4);
    SetProgramValue(kTaskPasswordValue, StringValue(u"Secret"));
    // A valid salt is exactly 10 binary bytes, the length the crypto cases use.
    SetProgramValue(kTaskSaltValue, platform::RegistryValue{platform::value_type::kBinary,
                                                            {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}});
    {
        TaskProcessor processor({}, false);
        EXPECT_EQ(processor.EncryptString(u"AdminKey-123"), u"VHXxX5FVhyxioGPUO/xubEioD3dSiG7/");
    }
    // Usable settings leave no notice in the debug output.
    EXPECT_TRUE(pc_.debugOutput().empty());

    // Values that cannot be used leave the defaults, with a notice that never shows them.
    SetProgramValue(kTaskPasswordValue, StringValue(u""));
    SetProgramValue(kTaskSaltValue, platform::RegistryValue{platform::value_type::kBinary, {1, 2}});
    TaskProcessor processor({}, false);
    // With an empty password and a 2-byte salt, the cipher text is the one made with the default
    // password and salt.
    EXPECT_EQ(processor.EncryptString(u"AdminKey-123"), u"8WvW4wwKTpsGVbNmm2m4TMabZvzBgrw5");
    EXPECT_EQ(pc_.debugOutput(), (std::vector<std::u16string>{
                                     u"TaskPassword is not a non-empty text; the default is used",
                                     u"TaskSalt is not 10 binary bytes; the default is used"}));
}

}  // namespace
}  // namespace orbhelm
