/*
 * Tests the DASH settings layer on top of ConfigBlob. DecodeSettings fills a DashSettings from the
 * management, PET, account, role and other records and falls back to per-record defaults.
 * FindAdminAccount reads account records and finds the administrator through each account's role
 * record. EncodeSettingsRecord writes records back in kFlushOrder, with the account record written
 * only when an administrator is known. DashRecord layouts map named fields to tags, with defaults
 * per instance. The tests check that decoding never writes to the blob, that decoding and then
 * flushing an unchanged blob reproduces its bytes exactly, and that raw records and fuzz seed
 * files behave as expected.
 */
#include "broadcom/dash_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>

#include "broadcom/blob_builder.h"
#include "broadcom/scrambling_constant.h"

namespace orbhelm {
namespace {

using test::BlobBuilder;
using test::RawRecord;
using test::Tag;
using test::TagList;
using test::TextValue;
using test::U32Value;
using test::UsedBytes;

const ScrambleKey kKey{"ABCDEFGHIJKLMNOPQRST"};

// An account record with flags in tag 1, the user name in tag 2 padded to 16, and the role number
// in tag 5. The whole list is padded to 172 bytes.
RawRecord Account(uint32_t flags, uint32_t role, std::string_view name = "user") {
    return {record_type::kUserAccount,
            TagList({{1, U32Value(flags)}, {2, TextValue(name, 16)}, {5, U32Value(role)}}, 172)};
}

// A role record with only its flags in tag 1, padded to 40 bytes. Role number n is looked up as
// role instance n - 1, so role 1 uses the first Role record.
RawRecord Role(uint32_t flags) { return {record_type::kRole, TagList({{1, U32Value(flags)}}, 40)}; }

// Flags in tag 1, and tag 10 holding the two bytes 120, 0, which decode as an httpTimeout of 120.
// The list is padded to 774 bytes.
RawRecord Management(uint32_t flags, bool badChecksum = false, uint8_t recordFlags = 4) {
    return {record_type::kManagement, TagList({{1, U32Value(flags)}, {10, {120, 0}}}, 774),
            recordFlags, 0, badChecksum};
}

TEST(DashSettings, DecodeTable) {
    struct Case {
        const char* name;
        BlobBuilder blob;
        bool ok;
        uint32_t managementFlags;
        uint32_t httpTimeout;
    };
    // When the first header is kEnd, decoding fails and leaves the preset 0x1234 and 99 in place.
    // An unreadable or missing management record instead resets them to 0xFF0000A3 and 30.
    const Case cases[] = {
        {"first header of type 255", BlobBuilder(), false, 0x1234, 99},
        {"bad checksum, flag bit 1 clear: defaults", BlobBuilder().Add(Management(0x10, true)),
         true, 0xFF0000A3, 30},
        {"bad checksum, flag bit 1 set: no checksum to check",
         BlobBuilder().Add(Management(0x10, true, record_flags::kNoChecksum)), true, 0x10, 120},
        {"good record", BlobBuilder().Add(Management(0x10)), true, 0x10, 120},
        {"missing record: defaults", BlobBuilder().Add(Role(0)), true, 0xFF0000A3, 30},
    };
    for (const Case& c : cases) {
        DashSettings settings;
        // These preset values tell fields left untouched apart from fields reset to defaults.
        settings.management.SetNumber("flags", 0x1234);
        settings.management.SetNumber("httpTimeout", 99);
        ConfigBlob blob = c.blob.Blob(1024);
        std::vector<uint8_t> before = UsedBytes(blob);
        SettingsDecoding read = DecodeSettings(blob, kKey, settings);
        EXPECT_EQ(read.ok, c.ok) << c.name;
        EXPECT_EQ(settings.management.Number("flags"), c.managementFlags) << c.name;
        EXPECT_EQ(settings.management.Number("httpTimeout"), c.httpTimeout) << c.name;
        // Decoding must not write to the blob, whatever it finds.
        EXPECT_EQ(UsedBytes(blob), before) << c.name << ": a read changes nothing";
        if (c.ok) {
            // None of the cases has these records, so the values are the defaults of the records
            // decoding fell back on.
            EXPECT_EQ(settings.management.Number("rmcpPort"), 623u) << c.name;
            EXPECT_EQ(settings.management.Number("secureRmcpPort"), 664u) << c.name;
            EXPECT_EQ(settings.pet.Text("communityName"), "public") << c.name;
        }
    }
}

TEST(DashSettings, AdminSearchTable) {
    using Read = AdminSearch::AccountRead;
    // instance, role number, role flags as decoded, role record read
    using Expected = std::tuple<int32_t, uint32_t, std::optional<uint32_t>, bool>;
    struct Case {
        const char* name;
        BlobBuilder blob;
        int32_t adminIndex;
        std::vector<Expected> reads;
        uint32_t accountCount;
    };
    // These records keep their contents, but their checksums are deliberately wrong.
    RawRecord badAccount = Account(1, 1);
    badAccount.badChecksum = true;
    RawRecord badRole = Role(0);
    badRole.badChecksum = true;
    BlobBuilder fullConfiguration;
    std::vector<Expected> fullReads;
    // Forty accounts, of which only instance 35 has role 1. The reads expected are the first
    // kMaxUserAccounts, each with role 2, which resolves to the second role record with flags 0.
    // Because adminIndex stays -1, instance 35 must lie past the read limit, while accountCount
    // still counts all 40.
    for (int32_t i = 0; i < 40; ++i) {
        fullConfiguration.Add(Account(1, i == 35 ? 1 : 2));
        if (i < kMaxUserAccounts) {
            fullReads.emplace_back(i, 2, 0, true);
        }
    }
    // Role(1) first makes role 1, instance 0, the administrator's role.
    fullConfiguration.Add(Role(1)).Add(Role(0));
    const Case cases[] = {
        {"two accounts, the administrator second",
         BlobBuilder().Add(Account(1, 2)).Add(Account(1, 1)).Add(Role(1)).Add(Role(0)),
         1,
         {{0, 2, 0, true}, {1, 1, 1, true}},
         2},
        {"role number 0 names no role",
         BlobBuilder().Add(Account(1, 0)).Add(Role(1)),
         -1,
         {{0, 0, std::nullopt, false}},
         1},
        {"an unreadable account is passed over",
         BlobBuilder().Add(badAccount).Add(Account(1, 1)).Add(Role(1)),
         1,
         {{1, 1, 1, true}},
         2},
        {"role record 3 missing: its defaults, no administrator",
         BlobBuilder().Add(Account(1, 3)).Add(Role(1)),
         -1,
         {{0, 3, 0, false}},
         1},
        {"no role record at all: role 1 is the administrator's by default",
         BlobBuilder().Add(Account(1, 2)).Add(Account(1, 1)),
         1,
         {{0, 2, 0, false}, {1, 1, 1, false}},
         2},
        {"role 1 with a bad checksum: its defaults",
         BlobBuilder().Add(Account(1, 1)).Add(badRole),
         0,
         {{0, 1, 1, false}},
         1},
        {"role 1 read from the adapter overrides its defaults",
         BlobBuilder().Add(Account(1, 1)).Add(Role(0)),
         -1,
         {{0, 1, 0, true}},
         1},
        {"no accounts", BlobBuilder().Add(Role(1)), -1, {}, 0},
        {"an administrator past the accounts a configuration holds is not looked at",
         fullConfiguration, -1, fullReads, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DashSettings settings;
        ConfigBlob blob = c.blob.Blob();
        // The search sets settings.adminIndex and also reports its own view: whether an
        // administrator was found, how many accounts there are, and the reads it made.
        AdminSearch search = FindAdminAccount(blob, kKey, settings);
        EXPECT_EQ(settings.adminIndex, c.adminIndex);
        EXPECT_EQ(search.found, c.adminIndex != -1);
        EXPECT_EQ(search.accountCount, c.accountCount);
        EXPECT_EQ(search.accountsRead.size(), c.reads.size());
        // Bounded by both sizes, so a size mismatch reported above does not also index past either
        // vector.
        for (size_t i = 0; i < std::min(c.reads.size(), search.accountsRead.size()); ++i) {
            const Read& read = search.accountsRead[i];
            EXPECT_EQ(std::tie(read.instance, read.roleNumber, read.roleFlags, read.roleRecordRead),
                      c.reads[i])
                << "read " << i;
        }
    }
}

// Every record of a flush, as the helper runs them.
BlobResult Flush(ConfigBlob& blob, const DashSettings& settings) {
    // Writes the records in the order the library defines, so the result can be compared with a
    // flush done by the program.
    for (SettingsRecord record : kFlushOrder) {
        // Without a known administrator, the account record is skipped rather than rewritten.
        if (record == SettingsRecord::kUserAccount && !settings.HasAdminAccount()) {
            continue;
        }
        // The first failure stops the flush, and the records after it are not written.
        if (BlobResult result = EncodeSettingsRecord(blob, settings, record, kKey);
            result != blob_result::kOk) {
            return result;
        }
    }
    return blob_result::kOk;
}

TEST(DashSettings, OfflineAdministratorIsBroughtOnline) {
    // Account flags 3 with role 1 make an administrator that IsAdminOffline reports as offline.
    ConfigBlob blob =
        BlobBuilder().Add(Management(0x10)).Add(Account(3, 1, "admin")).Add(Role(1)).Blob();
    DashSettings settings;
    ASSERT_TRUE(DecodeSettings(blob, kKey, settings).ok);
    ASSERT_TRUE(settings.IsAdminOffline());
    std::vector<uint8_t> before = UsedBytes(blob);
    ASSERT_EQ(BringAdminOnline(blob, settings, kKey), blob_result::kOk);
    EXPECT_FALSE(settings.IsAdminOffline());

    DashSettings reread;
    ASSERT_TRUE(DecodeSettings(blob, kKey, reread).ok);
    EXPECT_EQ(reread.adminIndex, 0);
    EXPECT_EQ(reread.account.Number("flags"), account_flags::kEnabled);
    EXPECT_EQ(reread.account.Text("userName"), "admin");
    // The in-memory record after BringAdminOnline must equal what decoding the blob gives back.
    EXPECT_EQ(reread.account, settings.account);
    // Only the account record changed: the management record before it did not move.
    RecordHeader account = *blob.Find(record_type::kUserAccount, 0);
    // Bytes before the account record are unchanged, so the change was made in place without
    // moving earlier records.
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + account.offset, blob.used().begin()));
}

TEST(DashSettings, FlushWithoutAnAdministratorLeavesTheAccounts) {
    // The account's role 2 resolves to the second role record, Role(0), whose flags are 0, so
    // there is no administrator.
    ConfigBlob blob =
        BlobBuilder().Add(Management(0x10)).Add(Account(3, 2)).Add(Role(1)).Add(Role(0)).Blob(4096);
    DashSettings settings;
    ASSERT_TRUE(DecodeSettings(blob, kKey, settings).ok);
    ASSERT_FALSE(settings.HasAdminAccount());
    // Writing the account record directly is refused when no administrator is known.
    EXPECT_EQ(EncodeSettingsRecord(blob, settings, SettingsRecord::kUserAccount, kKey),
              blob_result::kNotFound);
    RecordHeader account = *blob.Find(record_type::kUserAccount, 0);
    std::vector<uint8_t> accountBefore(blob.used().begin() + account.offset,
                                       blob.used().begin() + account.end());
    settings.management.SetNumber("httpTimeout", 45);
    ASSERT_EQ(Flush(blob, settings), blob_result::kOk);
    // The blob started with four records, and the flush appends the four it lacked.
    EXPECT_EQ(blob.Count(record_type::kEnd).count, 8u) << "PET, IPv4, RSP and SMBus added";
    // The account bytes are unchanged, at the same offset.
    EXPECT_TRUE(std::equal(accountBefore.begin(), accountBefore.end(),
                           blob.used().begin() + account.offset));
    DashSettings reread;
    ASSERT_TRUE(DecodeSettings(blob, kKey, reread).ok);
    EXPECT_EQ(reread.management.Number("httpTimeout"), 45u);
}

TEST(DashSettings, AccountInstancesStopAt32) {
    ConfigBlob blob(4096);
    // Constructing a record for instance 32 works; only encoding it is refused, while instance 0
    // is accepted.
    DashRecord account(kUserAccountRecord, 32);
    EXPECT_EQ(EncodeRecord(blob, account, 32, kKey), blob_result::kBadAccountInstance);
    EXPECT_EQ(EncodeRecord(blob, account, 0, kKey), blob_result::kOk);
}

TEST(DashSettings, TextFieldsKeepTheirTerminator) {
    DashSettings settings;
    // SetText keeps only the first 100 characters.
    settings.management.SetText("serviceName", std::string(120, 'x'));
    EXPECT_EQ(settings.management.Text("serviceName"), std::string(100, 'x'));
    ConfigBlob blob(2048);
    ASSERT_EQ(EncodeRecord(blob, settings.management, -1, kKey), blob_result::kOk);
    std::vector<uint8_t> data;
    ASSERT_EQ(blob.ReadRecord(record_type::kManagement, -1, kKey, data), blob_result::kOk);
    // The encoded management record is padded to the same 774 bytes as the Management helper.
    EXPECT_EQ(data.size(), 774u);
    std::span<const uint8_t> value;
    // Tag 6 carries serviceName, as the stored cases below show.
    ASSERT_EQ(FindTag(data, 6, value), blob_result::kOk);
    ASSERT_EQ(value.size(), 100u) << "a 100-character text writes 100 value bytes";
    EXPECT_EQ(std::string(value.begin(), value.end()), std::string(100, 'x'));
    EXPECT_EQ(FindTag(data, 14, value), blob_result::kOk);
    EXPECT_EQ(value.size(), 255u);

    // Stored values of the field's full size lose their last byte; longer ones are ignored.
    struct Case {
        size_t stored;
        std::string read;
    };
    // 101 bytes, the field's full size, read back as 100. At 102 the value is ignored, and the
    // field keeps its default.
    const Case cases[] = {{100, std::string(100, 'y')},
                          {101, std::string(100, 'y')},
                          {102, "Broadcom Management Service"}};
    for (const Case& c : cases) {
        ConfigBlob stored = BlobBuilder()
                                .Add({record_type::kManagement,
                                      TagList({{6, std::vector<uint8_t>(c.stored, 'y')}}, 200)})
                                .Blob();
        DashRecord management(kManagementRecord);
        EXPECT_EQ(DecodeRecord(stored, management, -1, kKey), blob_result::kOk) << c.stored;
        EXPECT_EQ(management.Text("serviceName"), c.read) << c.stored;
    }
}

TEST(DashSettings, BrokenTagListKeepsTheDefaults) {
    std::vector<uint8_t> data = TagList({{1, U32Value(0x10)}, {10, {1, 0}}});
    // The tag 7 comes after complete entries for tags 1 and 10.
    data.push_back(7);  // a tag without its length byte
    ConfigBlob blob = BlobBuilder().Add({record_type::kManagement, data}).Blob();
    DashRecord management(kManagementRecord);
    EXPECT_EQ(DecodeRecord(blob, management, -1, kKey), blob_result::kBadField);
    // The whole record stays at its defaults, including the flags from tag 1 read before the
    // break, so a failed decode applies none of the fields.
    EXPECT_EQ(management, DashRecord(kManagementRecord));
}

TEST(DashRecords, LayoutsAreConsistent) {
    const DashRecordLayout* layouts[] = {&kManagementRecord,  &kIpv4Record, &kRecord50,
                                         &kPetRecord,         &kRspRecord,  &kSmBusRecord,
                                         &kUserAccountRecord, &kRoleRecord};
    for (const DashRecordLayout* layout : layouts) {
        // Marks the structure bytes each field covers, to catch two fields sharing a byte.
        std::vector<bool> taken(layout->structureSize);
        std::vector<bool> tags(256);
        size_t written = 0;
        for (const DashField& field : layout->fields) {
            EXPECT_LE(field.offset + field.size, layout->structureSize) << field.name;
            if (field.offset + field.size > layout->structureSize) {
                continue;
            }
            for (size_t i = field.offset; i < field.offset + field.size; ++i) {
                EXPECT_FALSE(taken[i]) << layout->name << "." << field.name << " overlaps";
                taken[i] = true;
            }
            // Each layout may use a tag only once.
            EXPECT_FALSE(tags[field.tag]) << layout->name << " tag " << int{field.tag} << " twice";
            tags[field.tag] = true;
            EXPECT_TRUE(field.kind != FieldKind::kNumber || field.size == 1 || field.size == 2 ||
                        field.size == 4)
                << field.name;
            // Each field costs a tag byte and a length byte plus the number of value bytes it
            // writes.
            written += 2u + field.writtenLength();
        }
        // Layouts with a dataLength of 0 skip the size checks.
        if (layout->dataLength != 0) {
            EXPECT_LE(written, layout->dataLength) << layout->name;
            std::vector<uint8_t> data;
            // A record left at its defaults must serialize to exactly dataLength bytes, padding
            // included.
            EXPECT_EQ(DashRecord(*layout).Serialize(data), blob_result::kOk) << layout->name;
            EXPECT_EQ(data.size(), layout->dataLength) << layout->name;
        }
    }
}

TEST(DashRecords, InstanceDefaults) {
    DashRecord account(kUserAccountRecord, 1);
    EXPECT_EQ(account.Text("userName"), "Operator");
    EXPECT_EQ(account.Number("flags"), 3u);
    EXPECT_EQ(account.Number("roleNumber"), 2u);
    // The account number defaults to the instance plus one: 2 for instance 1 and 6 after
    // SetDefaults(5).
    EXPECT_EQ(account.Number("accountNumber"), 2u);
    account.SetDefaults(5);
    EXPECT_EQ(account.Text("userName"), "");
    EXPECT_EQ(account.Number("flags"), 0u);
    EXPECT_EQ(account.Number("accountNumber"), 6u);
    DashRecord role(kRoleRecord, 3);
    // Role defaults follow the role number, which is the instance plus one: instance 3 gives role
    // 4.
    EXPECT_EQ(role.Text("displayName"), "Role 4");
    EXPECT_EQ(role.Text("roleId"), "BRCM:Role4");
    EXPECT_EQ(role.Number("roleNumber"), 4u);
    EXPECT_EQ(role.Number("flags"), 0u);
    role.SetDefaults(0);
    EXPECT_EQ(role.Text("roleId"), "BRCM:Administrator");
    EXPECT_EQ(role.Number("flags"), 1u);
    DashRecord smbus(kSmBusRecord, 0);
    EXPECT_EQ(smbus.Number("tag1"), 387u);
    EXPECT_EQ(smbus.Number("legacyPollTime"), 4u);
    // An unknown field name, a read of the wrong kind, and a number too large for a field all
    // throw.
    EXPECT_THROW(smbus.Number("nonsense"), std::invalid_argument);
    EXPECT_THROW(smbus.Text("legacyPollTime"), std::invalid_argument);
    EXPECT_THROW(smbus.SetNumber("legacyPollTime", 256), std::out_of_range);
}

void Randomize(DashRecord& record, std::mt19937& random) {
    for (const DashField& field : record.layout().fields) {
        switch (field.kind) {
            case FieldKind::kNumber:
                // Narrower numbers are masked to their width, for example 0xFFFF for a 2-byte
                // field, so SetNumber never gets an out-of-range value.
                record.SetNumber(field.name, field.size == 4 ? static_cast<uint32_t>(random())
                                                             : static_cast<uint32_t>(random()) &
                                                                   ((1u << (8 * field.size)) - 1));
                break;
            case FieldKind::kText: {
                // random() % size keeps the text shorter than the field, and each character is
                // printable ASCII from 32 to 126.
                std::string text(random() % field.size, ' ');
                for (char& c : text) {
                    c = static_cast<char>(' ' + random() % 95);
                }
                record.SetText(field.name, text);
                break;
            }
            case FieldKind::kBytes: {
                std::vector<uint8_t> bytes(field.size);
                for (uint8_t& b : bytes) {
                    b = static_cast<uint8_t>(random());
                }
                record.SetBytes(field.name, bytes);
                break;
            }
        }
    }
}

std::vector<uint8_t> Serialized(const DashRecord& record) {
    std::vector<uint8_t> data;
    // A failure here does not stop the test; the caller gets whatever was serialized.
    EXPECT_EQ(record.Serialize(data), blob_result::kOk);
    return data;
}

RawRecord Scrambled(const DashRecord& record, int32_t instance) {
    std::vector<uint8_t> data = Serialized(record);
    // Uses the record's own type and the instance it will take in the blob, so that decoding can
    // unscramble it.
    Scramble(data, record.layout().type, instance, kKey);
    return {record.layout().type, data, record_flags::kScrambled | record_flags::kWrittenHere};
}

// Decode then flush of an unchanged blob, as this program writes blobs, is byte-identical;
// and what was decoded is what had been written.
TEST(DashSettings, DecodeThenEncodeIsByteIdentical) {
    // A fixed seed makes all 60 rounds the same on every run.
    std::mt19937 random(7);
    for (int round = 0; round < 60; ++round) {
        DashSettings written;
        for (DashRecord* record : {&written.management, &written.pet, &written.account,
                                   &written.rsp, &written.ipv4, &written.smbus}) {
            Randomize(*record, random);
        }
        // Role 2 resolves to Role(1), the second role record, so this account, written as instance
        // 1, is the administrator. Account(1, 1) at instance 0 resolves to Role(0) and is not.
        written.account.SetNumber("roleNumber", 2);
        written.adminIndex = 1;
        // Odd rounds store the management, account and RSP records scrambled.
        bool scramble = round % 2 == 1;
        BlobBuilder builder;
        // The free record, the record 50, the role records and the raw RSA key with flags 0 are
        // not part of DashSettings, so the flush must leave each of them as it is.
        builder
            .Add(scramble ? Scrambled(written.management, 0)
                          : RawRecord{48, Serialized(written.management)})
            .Add({51, Serialized(written.pet)})
            .Add(Account(1, 1))
            .Add(scramble ? Scrambled(written.account, 1)
                          : RawRecord{64, Serialized(written.account)})
            .Add(Role(0))
            .Add(Role(1))
            .Free(64)
            .Add({49, Serialized(written.ipv4)})
            .Add(scramble ? Scrambled(written.rsp, 0) : RawRecord{52, Serialized(written.rsp)})
            .Add({record_type::kRecord50, TagList({{1, U32Value(6)}, {3, {64}}}, 72)})
            .Add({56, Serialized(written.smbus)})
            .Add({record_type::kRsaKey, std::vector<uint8_t>(300, 0x5A), 0});
        std::vector<uint8_t> original = builder.Bytes(4096);
        ConfigBlob blob = BlobBuilder::BlobOf(original);

        DashSettings read;
        SettingsDecoding decoding = DecodeSettings(blob, kKey, read);
        ASSERT_TRUE(decoding.ok);
        ASSERT_EQ(read.adminIndex, 1);
        EXPECT_EQ(read.management, written.management);
        EXPECT_EQ(read.pet, written.pet);
        EXPECT_EQ(read.account, written.account);
        EXPECT_EQ(read.rsp, written.rsp);
        EXPECT_EQ(read.ipv4, written.ipv4);
        EXPECT_EQ(read.smbus, written.smbus);
        EXPECT_EQ(read.record50.Number("tag1"), 6u);

        ASSERT_EQ(Flush(blob, read), blob_result::kOk);
        // Only writing the same bytes in place, with the same flags and the same scrambling, gives
        // identical bytes.
        ASSERT_EQ(UsedBytes(blob), original) << "round " << round;
    }
}

TEST(DashSettings, RawRecordsReplaceTheirInstanceZero) {
    ConfigBlob blob = BlobBuilder().Add(Management(0x10)).Blob(2048);
    std::vector<uint8_t> key(270, 0x11);
    // 270 bytes round up to 272 allocated, the next multiple of 16.
    ASSERT_EQ(PutRawRecord(blob, record_type::kRsaKey, key, kKey), blob_result::kOk);
    std::vector<uint8_t> certificate(40, 0x22);
    ASSERT_EQ(PutRawRecord(blob, record_type::kCertificate, certificate, kKey), blob_result::kOk);
    std::vector<uint8_t> shorter(100, 0x33);
    // 100 bytes fit within the 272 already allocated, so the record is rewritten in place rather
    // than added.
    ASSERT_EQ(PutRawRecord(blob, record_type::kRsaKey, shorter, kKey), blob_result::kOk);
    EXPECT_EQ(blob.Count(record_type::kRsaKey).count, 1u);
    RecordHeader header = *blob.Find(record_type::kRsaKey, 0);
    // Records written by PutRawRecord carry no flags.
    EXPECT_EQ(header.flags, 0);
    EXPECT_EQ(header.allocatedSize, 272u) << "reused in place";
    std::vector<uint8_t> data;
    ASSERT_EQ(blob.ReadRecord(record_type::kRsaKey, 0, kKey, data), blob_result::kOk);
    EXPECT_EQ(data, shorter);
    // 2000 bytes plus a header do not fit in the room left in the 2048-byte blob.
    EXPECT_EQ(PutRawRecord(blob, record_type::kCertificate, std::vector<uint8_t>(2000), kKey),
              blob_result::kNoRoom);
}

// The fuzzer's seeds, written by a separate script (fuzz/seeds/make_config_blob_seeds.py),
// scrambled records included: they decode as that script meant.
TEST(DashSettings, FuzzSeedsDecode) {
    // The seed files are decoded with the program's default constant, not with kKey.
    const ScrambleKey defaultKey{kDefaultScramblingConstant};
    for (const char* name : {"plain.bin", "scrambled.bin", "no-checksums.bin"}) {
        // ORBHELM_SOURCE_DIR must be set by the build, so the files are found from any working
        // directory.
        std::ifstream file(std::string(ORBHELM_SOURCE_DIR) + "/fuzz/seeds/config_blob/" + name,
                           std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
        // An empty result means the file could not be read.
        EXPECT_FALSE(bytes.empty()) << name;
        ConfigBlob blob = BlobBuilder::BlobOf(bytes);
        DashSettings settings;
        EXPECT_TRUE(DecodeSettings(blob, defaultKey, settings).ok) << name;
        // All three seeds must decode to the same values, whether their records are plain,
        // scrambled or without checksums.
        EXPECT_EQ(settings.management.Number("flags"), 0xFF0000B3u) << name;
        EXPECT_EQ(settings.management.Text("serviceName"), "Management") << name;
        EXPECT_EQ(settings.rsp.Number("sessionTimeout"), 300u) << name;
        EXPECT_EQ(settings.adminIndex, 0) << name;
        EXPECT_TRUE(settings.IsAdminOffline()) << name;
        EXPECT_EQ(settings.account.Text("userName"), "Administrator") << name;
        EXPECT_EQ(settings.ipv4.Bytes("sourceAddress"), (std::vector<uint8_t>{10, 0, 0, 5}))
            << name;
    }
}

}  // namespace
}  // namespace orbhelm
