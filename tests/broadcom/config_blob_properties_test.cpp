// Properties of the configuration blob's codec over random settings and random blobs: what is
// encoded decodes equal, and a blob decoded and encoded again without change, by the codec or
// by the configuration helper's read and flush, keeps every byte. Each case names its seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "broadcom/blob_builder.h"
#include "broadcom/bm_cfg_helper.h"
#include "broadcom/dash_settings.h"
#include "support/dash_pc.h"

namespace orbhelm {
namespace {

using test::BlobBuilder;
using test::kKey;

constexpr uint32_t kCases = 200;

uint32_t Below(std::mt19937& random, uint32_t bound) {
    return std::uniform_int_distribution<uint32_t>(0, bound - 1)(random);
}

std::vector<uint8_t> RandomBytes(std::mt19937& random, size_t count) {
    std::vector<uint8_t> bytes(count);
    for (uint8_t& byte : bytes) {
        byte = static_cast<uint8_t>(Below(random, 256));
    }
    return bytes;
}

// Single-byte characters other than the terminator, up to `maxLength` of them.
std::string RandomText(std::mt19937& random, size_t maxLength) {
    std::string text(Below(random, static_cast<uint32_t>(maxLength) + 1), ' ');
    for (char& character : text) {
        character = static_cast<char>(1 + Below(random, 255));
    }
    return text;
}

// Every field of the record: numbers over their whole width, texts as long as their field
// keeps, raw bytes.
void Randomize(DashRecord& record, std::mt19937& random) {
    for (const DashField& field : record.layout().fields) {
        switch (field.kind) {
            case FieldKind::kNumber: {
                uint32_t value = random();
                record.SetNumber(field.name,
                                 field.size < 4 ? value & ((1u << (8 * field.size)) - 1) : value);
                break;
            }
            case FieldKind::kText:
                record.SetText(field.name, RandomText(random, field.size - 1u));
                break;
            case FieldKind::kBytes:
                record.SetBytes(field.name, RandomBytes(random, field.size));
                break;
        }
    }
}

// A role number that does not name the administrator's role (role 1).
uint32_t OtherRole(std::mt19937& random) {
    uint32_t role = random();
    return role == 1 ? 2 : role;
}

// Random settings and the accounts around the administrator's: the accounts before it name
// roles other than the administrator's, so that the search stops at it.
struct RandomSettings {
    DashSettings settings;
    std::vector<DashRecord> accounts;
};

RandomSettings MakeSettings(std::mt19937& random) {
    RandomSettings made;
    DashSettings& settings = made.settings;
    for (DashRecord* record :
         {&settings.management, &settings.pet, &settings.ipv4, &settings.rsp, &settings.smbus}) {
        Randomize(*record, random);
    }
    const uint32_t count = 1 + Below(random, 4);
    settings.adminIndex = static_cast<int32_t>(Below(random, count));
    for (uint32_t i = 0; i < count; ++i) {
        DashRecord account(kUserAccountRecord, static_cast<int32_t>(i));
        Randomize(account, random);
        if (static_cast<int32_t>(i) == settings.adminIndex) {
            account.SetNumber(kRoleNumberField, 1);
            settings.account = account;
        } else if (static_cast<int32_t>(i) < settings.adminIndex) {
            account.SetNumber(kRoleNumberField, OtherRole(random));
        }
        made.accounts.push_back(account);
    }
    return made;
}

void ExpectSameSettings(const DashSettings& decoded, const DashSettings& expected) {
    EXPECT_TRUE(decoded.management == expected.management);
    EXPECT_TRUE(decoded.pet == expected.pet);
    EXPECT_TRUE(decoded.ipv4 == expected.ipv4);
    EXPECT_TRUE(decoded.rsp == expected.rsp);
    EXPECT_TRUE(decoded.smbus == expected.smbus);
    EXPECT_TRUE(decoded.record50 == DashRecord(kRecord50));
    EXPECT_EQ(decoded.adminIndex, expected.adminIndex);
    EXPECT_TRUE(decoded.account == expected.account);
}

// Encodes the settings' records and the accounts in a random order (the accounts among
// themselves by instance).
void EncodeInRandomOrder(ConfigBlob& blob, const RandomSettings& made, std::mt19937& random) {
    std::vector<int32_t> steps = {-1, -2, -3, -4, -5};  // the single records; accounts: 0, 1, ...
    for (size_t i = 0; i < made.accounts.size(); ++i) {
        steps.push_back(0);
    }
    std::shuffle(steps.begin(), steps.end(), random);
    int32_t nextAccount = 0;
    const DashSettings& settings = made.settings;
    for (int32_t step : steps) {
        switch (step) {
            case -1:
                EXPECT_EQ(EncodeRecord(blob, settings.management, -1, kKey), blob_result::kOk);
                break;
            case -2:
                EXPECT_EQ(EncodeRecord(blob, settings.pet, -1, kKey), blob_result::kOk);
                break;
            case -3:
                EXPECT_EQ(EncodeRecord(blob, settings.ipv4, -1, kKey), blob_result::kOk);
                break;
            case -4:
                EXPECT_EQ(EncodeRecord(blob, settings.rsp, -1, kKey), blob_result::kOk);
                break;
            case -5:
                EXPECT_EQ(EncodeRecord(blob, settings.smbus, 0, kKey), blob_result::kOk);
                break;
            default:
                EXPECT_EQ(EncodeRecord(blob, made.accounts[nextAccount], nextAccount, kKey),
                          blob_result::kOk);
                ++nextAccount;
        }
    }
}

// Random settings encoded into a fresh blob decode equal; encoded again with other values over
// the same records, the new ones decode.
TEST(ConfigBlobProperties, EncodedSettingsDecodeEqual) {
    for (uint32_t seed = 0; seed < kCases; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        ConfigBlob blob(3072 + 16 * Below(random, 64));
        RandomSettings first = MakeSettings(random);
        EncodeInRandomOrder(blob, first, random);
        DashSettings decoded;
        EXPECT_TRUE(DecodeSettings(blob, kKey, decoded).ok);
        ExpectSameSettings(decoded, first.settings);

        RandomSettings second = MakeSettings(random);
        // In place of the old records; accounts left over from the first lie behind the new
        // administrator's, where the search does not reach.
        for (DashRecord* record : {&second.settings.management, &second.settings.pet,
                                   &second.settings.ipv4, &second.settings.rsp}) {
            EXPECT_EQ(EncodeRecord(blob, *record, -1, kKey), blob_result::kOk);
        }
        EXPECT_EQ(EncodeRecord(blob, second.settings.smbus, 0, kKey), blob_result::kOk);
        for (size_t i = 0; i < second.accounts.size(); ++i) {
            EXPECT_EQ(EncodeRecord(blob, second.accounts[i], static_cast<int32_t>(i), kKey),
                      blob_result::kOk);
        }
        DashSettings again;
        EXPECT_TRUE(DecodeSettings(blob, kKey, again).ok);
        ExpectSameSettings(again, second.settings);
    }
}

// A record of a random valid blob: its type, the instance it has in the chain, and its data
// before scrambling.
struct BlobRecord {
    uint8_t type;
    int32_t instance = 0;
};

// A blob as this program writes one, in a random shape: every record the settings flush writes
// (management, PET, IPv4, RSP, SMBus instance 0 and accounts, one of them the administrator's),
// and beside them roles, a second SMBus instance, record 50, an RSA key, a certificate and free
// records, in a random order, some scrambled, some with room to spare. `onlineAdmin` keeps the
// administrator's account from being enabled but offline, which a read on an adapter mends at
// once.
std::vector<uint8_t> RandomBlob(std::mt19937& random, bool onlineAdmin = false) {
    std::vector<uint8_t> types = {record_type::kManagement, record_type::kPet,
                                  record_type::kIpv4,       record_type::kRsp,
                                  record_type::kSmBus,      record_type::kUserAccount};
    const uint32_t accounts = 1 + Below(random, 4);
    for (uint32_t i = 1; i < accounts; ++i) {
        types.push_back(record_type::kUserAccount);
    }
    const uint32_t roles = Below(random, 4);
    for (uint32_t i = 0; i < roles; ++i) {
        types.push_back(record_type::kRole);
    }
    for (uint8_t optional : {record_type::kSmBus, record_type::kRecord50, record_type::kRsaKey,
                             record_type::kCertificate, record_type::kFree, record_type::kFree}) {
        if (Below(random, 2) == 0) {
            types.push_back(optional);
        }
    }
    std::shuffle(types.begin(), types.end(), random);

    const int32_t adminIndex = static_cast<int32_t>(Below(random, accounts));
    std::array<int32_t, 256> seen{};
    BlobBuilder builder;
    for (uint8_t type : types) {
        const int32_t instance = seen[type]++;
        if (type == record_type::kFree) {
            builder.Free(16 * (1 + Below(random, 8)));
            continue;
        }
        std::vector<uint8_t> data;
        // The instance the program reads and writes the record as.
        int32_t programInstance = instance;
        auto serialized = [&](DashRecord record) {
            Randomize(record, random);
            if (type == record_type::kUserAccount) {
                if (instance == adminIndex) {
                    record.SetNumber(kRoleNumberField, 1);
                    if (onlineAdmin && (record.Number(kFlagsField) & 3) == 3) {
                        record.SetNumber(kFlagsField, record.Number(kFlagsField) & ~2u);
                    }
                } else if (instance < adminIndex) {
                    record.SetNumber(kRoleNumberField, OtherRole(random));
                }
            }
            EXPECT_EQ(record.Serialize(data), blob_result::kOk);
        };
        switch (type) {
            case record_type::kManagement:
                serialized(DashRecord(kManagementRecord));
                programInstance = -1;
                break;
            case record_type::kPet:
                serialized(DashRecord(kPetRecord));
                programInstance = -1;
                break;
            case record_type::kIpv4:
                serialized(DashRecord(kIpv4Record));
                programInstance = -1;
                break;
            case record_type::kRsp:
                serialized(DashRecord(kRspRecord));
                programInstance = -1;
                break;
            case record_type::kSmBus:
                serialized(DashRecord(kSmBusRecord, instance));
                break;
            case record_type::kUserAccount:
                serialized(DashRecord(kUserAccountRecord, instance));
                break;
            case record_type::kRole: {
                // Role 1 is the administrator's, the others are not.
                uint32_t flags = random();
                flags = instance == 0 ? flags | role_flags::kAdministrator
                                      : flags & ~role_flags::kAdministrator;
                data = test::TagList(
                    {{1, test::U32Value(flags)}, {2, test::TextValue(RandomText(random, 64), 64)}},
                    174);
                break;
            }
            default:
                data = RandomBytes(random, 1 + Below(random, 300));
        }
        const bool scrambled = Below(random, 3) == 0;
        if (scrambled) {
            Scramble(data, type, programInstance, kKey);
        }
        const uint32_t rounded = (static_cast<uint32_t>(data.size()) + 15) / 16 * 16;
        builder.Add({type, data,
                     static_cast<uint8_t>(record_flags::kWrittenHere |
                                          (scrambled ? record_flags::kScrambled : 0)),
                     rounded + 16 * Below(random, 3)});
    }
    std::vector<uint8_t> bytes = builder.Bytes();
    bytes.resize(bytes.size() + Below(random, 200), 0xFF);
    return bytes;
}

// Decoded and encoded again without change, a valid blob keeps every byte.
TEST(ConfigBlobProperties, DecodedBlobEncodesAgainUnchanged) {
    for (uint32_t seed = 0; seed < kCases; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const std::vector<uint8_t> bytes = RandomBlob(random);
        ConfigBlob blob = BlobBuilder::BlobOf(bytes);
        DashSettings settings;
        EXPECT_TRUE(DecodeSettings(blob, kKey, settings).ok);
        EXPECT_TRUE(settings.HasAdminAccount());
        for (SettingsRecord record : kFlushOrder) {
            EXPECT_EQ(EncodeSettingsRecord(blob, settings, record, kKey), blob_result::kOk);
        }
        EXPECT_EQ(test::UsedBytes(blob), bytes);
    }
}

// Through the configuration helper: a read of the whole configuration and a flush with no
// change write back exactly the bytes read, to the adapter or the emulation file.
TEST(ConfigBlobProperties, HelperReadThenFlushWritesTheBytesRead) {
    for (uint32_t seed = 0; seed < kCases / 4; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const std::vector<uint8_t> bytes = RandomBlob(random, true);
        const bool onAdapter = seed % 2 == 0;
        test::HelperPc pc;
        std::filesystem::path file;
        if (onAdapter) {
            pc.AddAdapter(bytes);
        } else {
            file = pc.AddEmulationFile(bytes);
        }
        BMCfgHelper helper;
        ASSERT_TRUE(helper.Initialize());
        EXPECT_TRUE(helper.ReadSettings());
        EXPECT_TRUE(helper.HasAdminAccount());
        EXPECT_TRUE(helper.FlushSettings());
        if (onAdapter) {
            const platform::host::BroadcomAdapter& adapter = pc.machine.bmapi.adapters[0];
            EXPECT_EQ(adapter.statuses.made.at(test::BmapiCall::SetMgmtConfig), 1u);
            EXPECT_EQ(adapter.config, bytes);
        } else {
            EXPECT_EQ(test::FileBytes(file), bytes);
        }
    }
}

}  // namespace
}  // namespace orbhelm
