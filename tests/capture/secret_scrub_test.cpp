/*
 * Tests the scrub that removes secrets from a configuration blob and from the ASF table.
 * ConfiguredBlob and CasesWithSecrets build blobs whose community name, RSP keys, account
 * passwords and RSA key are stored plain, scrambled or without checksums, with leftovers hidden
 * behind NULs, list ends and the end marker. Each scrubbed blob must keep its size and chain and
 * hold none of kSecrets, either in its raw bytes or in any record read with kKey. It must decode
 * to the original settings with each secret turned into '*' of its length, and a second scrub must
 * leave it unchanged. Blobs with no secrets pass through byte for byte, and damaged blobs are
 * refused with no bytes and an error naming the record.
 */
#include "capture/secret_scrub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "broadcom/blob_builder.h"
#include "broadcom/dash_settings.h"

namespace orbhelm {
namespace {

using test::BlobBuilder;
using test::RawRecord;
using test::Tag;
using test::TagList;
using test::TextValue;
using test::U32Value;

// The one scrambling key for every Scramble, read, decode and scrub in this file. Only the
// "scrambled with another key" row uses a different key, to make a record unreadable.
const ScrambleKey kKey{"Orbhelm-DASH-Cfg-v01"};

// Every flag set here includes kWrittenHere. kScrambled also makes Record scramble the data before
// storing it.
constexpr uint8_t kWritten = record_flags::kWrittenHere;
constexpr uint8_t kScrambled = record_flags::kScrambled | record_flags::kWrittenHere;
constexpr uint8_t kNoChecksum = record_flags::kNoChecksum | record_flags::kWrittenHere;

// The secrets the blobs below carry; none of them may be found in a scrubbed blob.
const std::string kCommunity = "s3cretCommunity";
const std::string kGenerationKey = "GenKey-7f3a9c01";
const std::string kOperatorKey = "OpKey-41d2";
const std::string kAdminKey = "AdmKey-90be22aa5c17";  // 19 of the 20 bytes
const std::string kAdminPassword = "Adm1nPassw0rd!";
const std::string kOperatorPassword = "0perPass#22";
const std::string kOldPassword = "OldLongerPassw0rd";
const std::string kRsaKey = "-----PRIVATE RSA 3082025c02010002818100c4-----";
// Searched for as byte strings in each scrubbed blob. kOldPassword stands for old data left behind
// a NUL, after a list's end, in free space and past the end marker.
const std::vector<std::string> kSecrets = {kCommunity,   kGenerationKey, kOperatorKey,
                                           kAdminKey,    kAdminPassword, kOperatorPassword,
                                           kOldPassword, kRsaKey};

// The text's bytes, with no terminator.
std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Record data as the program writes it, stored scrambled when the flags say so.
RawRecord Record(uint8_t type, int32_t instance, std::vector<uint8_t> data, uint8_t flags) {
    // Scrambled with the type and instance it is given, so callers pass the record's place among
    // records of its type: 0 and 1 for the two accounts.
    if ((flags & record_flags::kScrambled) != 0) {
        Scramble(data, type, instance, kKey);
    }
    return {type, std::move(data), flags};
}

// A key in the 20-byte form its field holds.
std::vector<uint8_t> Key(const std::string& key) { return TextValue(key, 20); }

// A user account's tag list in 172 bytes. Tag 1 holds flags 1, tag 2 the name in 16 bytes, and tag
// 3 the password in 64 bytes. The role appears twice: as a 32-bit value at tag 5 and as a byte at
// tag 6.
std::vector<uint8_t> Account(const std::string& name, const std::string& password, uint32_t role) {
    return TagList({{1, U32Value(1)},
                    {2, TextValue(name, 16)},
                    {3, TextValue(password, 64)},
                    {5, U32Value(role)},
                    {6, {static_cast<uint8_t>(role)}}},
                   172);
}

// An RSP tag list in which each 20-byte key follows its length: generation at tags 2 and 3,
// operator at 4 and 5, administrator at 7 and 8. Rights 7 and 15 sit at tags 6 and 9, and a
// session timeout of 600 at tag 10, which the scrub must leave alone.
std::vector<uint8_t> Rsp(const std::string& generation, const std::string& op,
                         const std::string& admin) {
    return TagList({{2, U32Value(static_cast<uint32_t>(generation.size()))},
                    {3, Key(generation)},
                    {4, U32Value(static_cast<uint32_t>(op.size()))},
                    {5, Key(op)},
                    {7, U32Value(static_cast<uint32_t>(admin.size()))},
                    {8, Key(admin)},
                    {6, U32Value(7)},
                    {9, U32Value(15)},
                    {10, U32Value(600)}},
                   108);
}

// A PET tag list with the community name at tag 5 in 19 bytes. Tag 6 holds an alert destination,
// which is not a secret and must survive the scrub.
std::vector<uint8_t> Pet(const std::string& community) {
    return TagList({{1, U32Value(3)},
                    {6, TextValue("10.20.30.40", 64)},
                    {3, {5}},
                    {4, {90, 0}},
                    {5, TextValue(community, 19)}},
                   102);
}

// A configuration with every secret the program reads, its secret-bearing records stored
// with `secretFlags`.
BlobBuilder ConfiguredBlob(uint8_t secretFlags) {
    // The operator is account 0 and the administrator account 1, so the decoding test expects
    // adminIndex 1. Only the PET, RSP, account and RSA key records take `secretFlags`, and the RSA
    // key takes just its scrambled bit. The certificate is stored with flags 0 and must come back
    // as it went in.
    BlobBuilder builder;
    builder.Add({48, TagList({{1, U32Value(0xFF0000B3)}, {10, {45, 0}}}, 774)})
        .Add({49, TagList({{2, {10, 0, 0, 5}}, {3, {255, 255, 255, 0}}, {4, {10, 0, 0, 1}}}, 36)})
        .Add(Record(51, 0, Pet(kCommunity), secretFlags))
        .Add(Record(52, 0, Rsp(kGenerationKey, kOperatorKey, kAdminKey), secretFlags))
        .Add({56, TagList({{1, U32Value(387)}, {8, {6}}, {9, {2}}}, 36)})
        .Add(Record(64, 0, Account("operator", kOperatorPassword, 2), secretFlags))
        .Add(Record(64, 1, Account("admin", kAdminPassword, 1), secretFlags))
        .Add({65, TagList({{1, U32Value(1)}}, 40)})
        .Add({65, TagList({{1, U32Value(0)}}, 40)})
        .Add(Record(80, 0, Bytes(kRsaKey), secretFlags & record_flags::kScrambled))
        .Add({81, Bytes("-----CERTIFICATE public part-----"), 0});
    return builder;
}

// A byte-for-byte search for the text without a terminator, so it finds a secret anywhere, even
// one running across fields.
bool Contains(std::span<const uint8_t> haystack, const std::string& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

// Every record's data as the codec reads it, checksums checked.
std::vector<std::vector<uint8_t>> ReadEveryRecord(const ConfigBlob& blob) {
    std::vector<std::vector<uint8_t>> records;
    // Counts the records of each type as the chain is walked, so each record is read as the next
    // instance of its type. The 256 entries cover every type byte.
    std::array<int32_t, 256> instances{};
    for (const RecordHeader& header : blob.Chain()) {
        std::vector<uint8_t> data;
        // A record that fails to read is reported with its type and offset, and the walk goes on.
        EXPECT_EQ(blob.ReadRecord(header.type, instances[header.type]++, kKey, data),
                  blob_result::kOk)
            << "record type " << int{header.type} << " at " << header.offset;
        records.push_back(std::move(data));
    }
    return records;
}

// What the program decodes, the secrets as the scrub leaves them: filler of their length.
struct Decoded {
    DashSettings settings;
    std::vector<DashRecord> accounts;
};

// Decodes the settings and then, separately, every user account by instance, so accounts other
// than the administrator are compared too.
Decoded Decode(const ConfigBlob& blob) {
    Decoded decoded;
    EXPECT_TRUE(DecodeSettings(blob, kKey, decoded.settings).ok);
    for (int32_t i = 0; i < static_cast<int32_t>(blob.Count(record_type::kUserAccount).count);
         ++i) {
        DashRecord& account = decoded.accounts.emplace_back(kUserAccountRecord, i);
        EXPECT_EQ(DecodeRecord(blob, account, i, kKey), blob_result::kOk);
    }
    return decoded;
}

// The expected scrub of a text field: '*' repeated once for each character of the decoded text.
void FillText(DashRecord& record, std::string_view field) {
    record.SetText(field, std::string(record.Text(field).size(), '*'));
}

// The expected scrub of a key field: '*' up to its first NUL and zeros from there on, so an older
// key's tail behind the NUL is expected to be gone. A field holding "short", a NUL and old bytes
// becomes "*****" followed by zeros.
void FillKey(DashRecord& record, std::string_view field) {
    std::vector<uint8_t> key = record.Bytes(field);
    auto textEnd = std::find(key.begin(), key.end(), uint8_t{0});
    std::fill(key.begin(), textEnd, uint8_t{'*'});
    std::fill(textEnd, key.end(), uint8_t{0});
    record.SetBytes(field, key);
}

// A community name read from a PET record; without one the program reads the default.
Decoded Filled(Decoded decoded, const ConfigBlob& blob) {
    if (blob.Find(record_type::kPet, -1)) {
        FillText(decoded.settings.pet, "communityName");
    }
    // Only the key bytes are filled; the length fields beside them stay, as the scrub keeps them.
    for (std::string_view key : {"generationKey", "operatorKey", "administratorKey"}) {
        FillKey(decoded.settings.rsp, key);
    }
    // Both the administrator's copy in the settings and every account in the list are filled.
    FillText(decoded.settings.account, "password");
    for (DashRecord& account : decoded.accounts) {
        FillText(account, "password");
    }
    return decoded;
}

// Compares every record the settings hold, which account is the administrator, and each decoded
// account. record50 is compared as decoded, with no fill.
void ExpectSameSettings(const Decoded& actual, const Decoded& expected) {
    const DashSettings& a = actual.settings;
    const DashSettings& e = expected.settings;
    EXPECT_TRUE(a.management == e.management);
    EXPECT_TRUE(a.ipv4 == e.ipv4);
    EXPECT_TRUE(a.smbus == e.smbus);
    EXPECT_TRUE(a.record50 == e.record50);
    EXPECT_TRUE(a.pet == e.pet);
    EXPECT_TRUE(a.rsp == e.rsp);
    EXPECT_EQ(a.adminIndex, e.adminIndex);
    EXPECT_TRUE(a.account == e.account);
    EXPECT_TRUE(actual.accounts == expected.accounts);
}

struct ScrubCase {
    const char* name;
    std::vector<uint8_t> blob;
};

std::vector<ScrubCase> CasesWithSecrets() {
    // A shorter password written over a longer one, the longer one's tail behind the NUL.
    std::vector<uint8_t> overwritten = TextValue(kOldPassword, 64);
    // Three letters of the admin password and a NUL go over the old password. Bytes 4 to 16 of
    // kOldPassword stay behind the NUL, with the field's zeros after them.
    std::copy_n(kAdminPassword.begin(), 3, overwritten.begin());
    overwritten[3] = 0;
    // A second community name under the same tag, and one behind the list's end.
    std::vector<uint8_t> pet = TagList({{1, U32Value(1)},
                                        {5, TextValue("public", 19)},
                                        {5, TextValue(kCommunity, 19)},
                                        {0, {}},
                                        {5, TextValue(kOldPassword, 19)}},
                                       102);
    // A record freed without its data zeroed, and an old record behind the end marker.
    std::vector<uint8_t> leftovers =
        BlobBuilder().Add({0, Account("old", kOldPassword, 1), 0}).Add({51, Pet("public")}).Bytes();
    // A second blob's bytes, an account with a password, appended after the first blob so they sit
    // behind its end marker.
    std::vector<uint8_t> behindEnd =
        BlobBuilder().Add({64, Account("x", kOperatorPassword, 1)}).Bytes();
    leftovers.insert(leftovers.end(), behindEnd.begin(), behindEnd.end());
    return {
        {"plain", ConfiguredBlob(kWritten).Bytes(2048)},
        {"scrambled", ConfiguredBlob(kScrambled).Bytes(2048)},
        {"without checksums", ConfiguredBlob(kNoChecksum).Bytes(2048)},
        {"the end marker as the last byte", ConfiguredBlob(kWritten).Bytes(1)},
        {"an old password behind the NUL",
         BlobBuilder()
             .Add({64, TagList({{1, U32Value(1)}, {3, overwritten}, {5, U32Value(1)}}, 172)})
             .Bytes(512)},
        {"community names repeated and behind the list's end",
         BlobBuilder().Add({51, pet}).Bytes()},
        {"leftovers in free space and behind the end marker", leftovers},
    };
}

TEST(SecretScrub, ScrubbedBlobsHoldNoSecretAndDecodeAsBefore) {
    for (const ScrubCase& row : CasesWithSecrets()) {
        SCOPED_TRACE(row.name);
        BlobScrub scrub = ScrubConfigBlob(row.blob, kKey);
        ASSERT_TRUE(scrub.ok()) << scrub.error;
        // The scrub changes bytes in place: the size and the number of records in the chain stay
        // the same.
        EXPECT_EQ(scrub.bytes.size(), row.blob.size());

        ConfigBlob original = BlobBuilder::BlobOf(row.blob);
        ConfigBlob scrubbed = BlobBuilder::BlobOf(scrub.bytes);
        // Read with kKey, so secrets stored scrambled are searched for as the codec reads them,
        // not only as raw bytes.
        std::vector<std::vector<uint8_t>> records = ReadEveryRecord(scrubbed);
        EXPECT_EQ(scrubbed.Chain().size(), original.Chain().size());
        for (const std::string& secret : kSecrets) {
            EXPECT_FALSE(Contains(scrub.bytes, secret)) << secret;
            for (const std::vector<uint8_t>& data : records) {
                EXPECT_FALSE(Contains(data, secret)) << secret;
            }
        }
        // The original, decoded and then with each secret turned into filler, is what the scrubbed
        // blob must decode to.
        ExpectSameSettings(Decode(scrubbed), Filled(Decode(original), original));

        // A scrubbed blob still has fields where the secrets were, and scrubbing it again must
        // give the same bytes.
        BlobScrub again = ScrubConfigBlob(scrub.bytes, kKey);
        ASSERT_TRUE(again.ok()) << again.error;
        EXPECT_EQ(again.bytes, scrub.bytes) << "a second scrub changes nothing";
    }
}

// The scrambled configuration, checked field by field. Each secret's filler keeps its length, the
// lengths stored beside the keys are kept, and the alert destination, session timeout and
// administrator stay as they were.
TEST(SecretScrub, TheSecretsKeepTheirLengthsAndEveryOtherSettingItsValue) {
    ConfigBlob scrubbed =
        BlobBuilder::BlobOf(ScrubConfigBlob(ConfiguredBlob(kScrambled).Bytes(), kKey).bytes);
    Decoded decoded = Decode(scrubbed);
    const DashSettings& settings = decoded.settings;
    EXPECT_EQ(settings.pet.Text("communityName"), std::string(kCommunity.size(), '*'));
    EXPECT_EQ(settings.pet.Text("alertDestination"), "10.20.30.40");
    EXPECT_EQ(settings.rsp.Bytes("administratorKey"),
              TextValue(std::string(kAdminKey.size(), '*'), 20));
    EXPECT_EQ(settings.rsp.Number("administratorKeyLength"), kAdminKey.size());
    EXPECT_EQ(settings.rsp.Number("sessionTimeout"), 600u);
    EXPECT_EQ(settings.adminIndex, 1);
    EXPECT_EQ(settings.account.Text("userName"), "admin");
    EXPECT_EQ(settings.account.Text("password"), std::string(kAdminPassword.size(), '*'));
    std::vector<uint8_t> rsaKey;
    ASSERT_EQ(scrubbed.ReadRecord(record_type::kRsaKey, 0, kKey, rsaKey), blob_result::kOk);
    // The RSA key becomes zeros of its length, not '*' filler.
    EXPECT_EQ(rsaKey, std::vector<uint8_t>(kRsaKey.size(), 0));
    std::vector<uint8_t> certificate;
    ASSERT_EQ(scrubbed.ReadRecord(record_type::kCertificate, 0, kKey, certificate),
              blob_result::kOk);
    EXPECT_EQ(certificate, Bytes("-----CERTIFICATE public part-----"));
}

TEST(SecretScrub, ASecretTheProgramIgnoresIsScrubbedAllTheSame) {
    // Longer than its field: the program reads the default in its place, before and after.
    std::vector<uint8_t> blob =
        BlobBuilder().Add({51, TagList({{5, TextValue(kCommunity, 40)}}, 102)}).Bytes();
    BlobScrub scrub = ScrubConfigBlob(blob, kKey);
    ASSERT_TRUE(scrub.ok()) << scrub.error;
    // Still searched for in the raw bytes, although the decoded name is the default both before
    // and after.
    EXPECT_FALSE(Contains(scrub.bytes, kCommunity));
    EXPECT_EQ(Decode(BlobBuilder::BlobOf(scrub.bytes)).settings.pet.Text("communityName"),
              "public");
}

TEST(SecretScrub, ABlobWithoutSecretsComesOutUnchanged) {
    // A blob of 0xFF bytes has the end marker as its first type byte, and an empty input has no
    // chain at all. Both pass through unchanged, as do blobs whose secret fields are empty.
    const std::vector<ScrubCase> rows = {
        {"empty secrets", BlobBuilder()
                              .Add({48, TagList({{1, U32Value(0xFF0000A3)}}, 774)})
                              .Add(Record(51, 0, Pet(""), kScrambled))
                              .Add({52, Rsp("", "", "")})
                              .Add(Record(64, 0, Account("Administrator", "", 1), kScrambled))
                              .Add({81, Bytes("certificate")})
                              .Bytes(1024)},
        {"no secret-bearing record",
         BlobBuilder().Add({49, TagList({{2, {10, 1, 2, 3}}}, 36)}).Bytes(64)},
        {"a fresh blob", std::vector<uint8_t>(256, 0xFF)},
        {"nothing at all", {}},
    };
    for (const ScrubCase& row : rows) {
        SCOPED_TRACE(row.name);
        BlobScrub scrub = ScrubConfigBlob(row.blob, kKey);
        ASSERT_TRUE(scrub.ok()) << scrub.error;
        EXPECT_EQ(scrub.bytes, row.blob);
    }
}

TEST(SecretScrub, ADamagedBlobIsRefused) {
    std::vector<uint8_t> configured = ConfiguredBlob(kWritten).Bytes();
    // The list starts with tag 1, size 4 and four value bytes, so bytes 6 and 7 are the next
    // entry's tag and size.
    std::vector<uint8_t> brokenList = TagList({{1, U32Value(0)}}, 108);
    brokenList[6] = 3;    // tag 3, the generation key...
    brokenList[7] = 200;  // ...running past the data
    std::vector<uint8_t> badHeader = configured;
    badHeader[4] = 0x11;  // the first record's allocated size, no multiple of 16
    // Messages name the record by type, instance and offset. In the second row the bad management
    // record follows the PET record, which with its header fills the first 128 bytes.
    const struct {
        const char* name;
        std::vector<uint8_t> blob;
        const char* error = nullptr;  // none: the chain's break
    } rows[] = {
        {"a bad checksum on a secret",
         BlobBuilder().Add({52, Rsp(kGenerationKey, "", ""), kWritten, 0, true}).Bytes(),
         "record type 52 instance 0 at offset 0: its checksum does not match its data"},
        {"a bad checksum elsewhere",
         BlobBuilder()
             .Add({51, Pet(kCommunity)})
             .Add({48, TagList({}, 774), kWritten, 0, true})
             .Bytes(),
         "record type 48 instance 0 at offset 128: its checksum does not match its data"},
        {"cut inside a record", {configured.begin(), configured.begin() + 1000}},
        {"cut inside a header", {configured.begin(), configured.begin() + 8}},
        {"a header that is not valid", badHeader},
        {"a tag list that runs past its data", BlobBuilder().Add({52, brokenList}).Bytes(),
         "record type 52 instance 0 at offset 0: its tag list runs past its data"},
        {"scrambled with another key",
         BlobBuilder()
             .Add({52,
                   [] {
                       std::vector<uint8_t> data = Rsp(kGenerationKey, kOperatorKey, kAdminKey);
                       Scramble(data, 52, 0, ScrambleKey{"Another-Constant-020"});
                       return data;
                   }(),
                   kScrambled})
             .Bytes(),
         "record type 52 instance 0 at offset 0: it does not read as its fields with this "
         "scrambling key"},
        {"scrambled, with a field not of its table",
         BlobBuilder()
             .Add(Record(52, 0, TagList({{3, Key(kGenerationKey)}, {11, {1}}}, 108), kScrambled))
             .Bytes(),
         "record type 52 instance 0 at offset 0: it does not read as its fields with this "
         "scrambling key"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        BlobScrub scrub = ScrubConfigBlob(row.blob, kKey);
        EXPECT_FALSE(scrub.ok());
        // A refusal returns no bytes at all, never a half-scrubbed blob.
        EXPECT_TRUE(scrub.bytes.empty());
        if (row.error != nullptr) {
            EXPECT_EQ(scrub.error, row.error);
        } else {
            // Rows with no message are the ones that break the record chain: a record or header
            // cut short, or a header whose sizes are not valid.
            EXPECT_NE(scrub.error.find("the record chain breaks at offset"), std::string::npos)
                << scrub.error;
        }
    }
}

TEST(SecretScrub, AsfTableSecretsBecomeFillerOfTheirLength) {
    BmapiAsfTable table;
    ByteWriter writer(std::span(table.data(), BmapiAsfTable::kSize));
    writer.U8(BmapiAsfTable::kVersion, BmapiAsfTable::kReadVersion);
    writer.U32Le(BmapiAsfTable::kGuiConfig, 0x4D);
    writer.Bytes(BmapiAsfTable::kCommunityName, Bytes("TwentyCharCommunity!"));  // no NUL
    writer.Bytes(BmapiAsfTable::kGenerationKey, Key(kGenerationKey));
    writer.U32Le(BmapiAsfTable::kGenerationKeyLength, static_cast<uint32_t>(kGenerationKey.size()));
    std::vector<uint8_t> adminKey = Key("short");
    // Twelve bytes of kOldPassword starting at byte 6, after "short" and its NUL, standing for an
    // older key's tail.
    std::copy_n(kOldPassword.begin(), 12, adminKey.begin() + 6);  // an older key's tail
    writer.Bytes(BmapiAsfTable::kAdminKey, adminKey);
    // The stored length must still be 5 after the scrub; only the 20-byte fields change.
    writer.U32Le(BmapiAsfTable::kAdminKeyLength, 5);
    writer.Bytes(BmapiAsfTable::kFirmwareVersion, Bytes("5.2.1"));
    // Kept so that every byte outside the secret fields can be compared afterwards.
    const BmapiAsfTable original = table;

    ScrubAsfTable(table);
    const std::span<const uint8_t> bytes = table.bytes();
    for (const std::string& secret : {std::string("TwentyCharCommunity!"), kGenerationKey,
                                      std::string("short"), kOldPassword.substr(0, 12)}) {
        EXPECT_FALSE(Contains(bytes, secret)) << secret;
    }
    ByteReader reader(bytes);
    // The community name had no NUL, so all 20 of its bytes become '*'.
    EXPECT_EQ(reader.Text(BmapiAsfTable::kCommunityName, 20), std::string(20, '*'));
    EXPECT_EQ(reader.Text(BmapiAsfTable::kGenerationKey, 20),
              std::string(kGenerationKey.size(), '*'));
    // The operator key was never written, so its zeros stay and it reads empty.
    EXPECT_EQ(reader.Text(BmapiAsfTable::kOperatorKey, 20), "");
    std::span<const uint8_t> adminKeyField = reader.Span(BmapiAsfTable::kAdminKey, 20);
    // Only the five characters before the NUL become '*', and the older tail after it becomes
    // zeros.
    EXPECT_EQ(std::vector<uint8_t>(adminKeyField.begin(), adminKeyField.end()),
              TextValue("*****", 20));
    // Everything else, the key lengths included, as it was.
    std::vector<bool> secretByte(BmapiAsfTable::kSize, false);
    for (size_t offset : {BmapiAsfTable::kCommunityName, BmapiAsfTable::kGenerationKey,
                          BmapiAsfTable::kOperatorKey, BmapiAsfTable::kAdminKey}) {
        std::fill_n(secretByte.begin() + static_cast<std::ptrdiff_t>(offset), 20, true);
    }
    for (size_t i = 0; i < BmapiAsfTable::kSize; ++i) {
        if (!secretByte[i] && bytes[i] != original.bytes()[i]) {
            ADD_FAILURE() << "byte " << i << " changed";
        }
    }
}

}  // namespace
}  // namespace orbhelm
