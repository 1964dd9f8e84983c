// The DASH settings as the configuration helper holds them, and the decoding and encoding
// of the blob that its ReadSettings, FlushSettings, PutRsaKey and PutCertificate do. Plain
// code over a ConfigBlob: no trace and no platform call. BMCfgHelper owns one ConfigBlob,
// one DashSettings and the ScrambleKey, brings the bytes in and takes them out through BMApi
// or the emulation file, traces what these functions report, and catches what they throw
// (std::bad_alloc; std::invalid_argument for a field name that is not in a record's table).
//
//   Initialize: ConfigBlob blob(length) once the configuration length is known (all 0xFF).
//     The key: ScrambleKey{ReadScramblingConstant()} (broadcom/scrambling_constant.h), key
//     words 0.
//   ReadSettings: adapter: BmapiGetMgmtConfig into blob.buffer() with blob.usedLength();
//     the size read is blob.Count(record_type::kEnd).space. Emulation: read the file into
//     blob.buffer(), then blob.SetUsedLength(bytes read). Then
//       SettingsDecoding read = DecodeSettings(blob, key, settings);
//     false when !read.ok. read.adminSearch tells FindAdminAccount's traces: accountCount 0
//     ("total counts is zero") or the count; per entry of accountsRead its role number, and
//     its role flags when the role record read; found: the last entry is the administrator.
//     With an adapter and settings.IsAdminOffline(): BringAdminOnline(blob, settings, key);
//     a negative result is the "unable to process PUT User Account Data" case, otherwise
//     write blob.used() to the adapter.
//   FlushSettings: emulation writes blob.used() to the file as it stands. Adapter: for each
//     record of kFlushOrder, trace, then EncodeSettingsRecord(blob, settings, record, key);
//     any negative result traces the record's failure and returns false before the write.
//     kUserAccount is skipped (traced as not flushed) when !settings.HasAdminAccount().
//     Then write blob.used().
//   PutRsaKey / PutCertificate: PutRawRecord(blob, record_type::kRsaKey or kCertificate,
//     bytes, key); any negative result stops before the write; otherwise write the first
//     blob.RawWriteLength(size read) bytes of blob.buffer().
//   IsAsfEnabled: settings.IsAsfEnabled(); its trace shows
//     settings.management.Number(kFlagsField) and settings.pet.Number(kFlagsField).
//   AccessDashProperty: the fields of settings.management, .pet, .ipv4, .rsp, .smbus and
//     .account by name (DashRecord::Number, Text, Bytes and their setters).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "broadcom/config_blob.h"
#include "broadcom/dash_records.h"

namespace orbhelm {

struct DashSettings {
    DashRecord management{kManagementRecord};
    DashRecord pet{kPetRecord};
    // The administrator's account after a successful search, else the last one read.
    DashRecord account{kUserAccountRecord};
    int32_t adminIndex = -1;
    DashRecord rsp{kRspRecord};
    DashRecord ipv4{kIpv4Record};
    DashRecord record50{kRecord50};
    DashRecord smbus{kSmBusRecord};

    bool HasAdminAccount() const { return adminIndex != -1; }
    bool IsAsfEnabled() const;
    // An administrator whose account flags have both bits 0 and 1: enabled but offline.
    bool IsAdminOffline() const;
};

// Fills the record with the defaults of the instance, then takes its tagged fields from the
// blob. On any failure the record holds the defaults. Returns kOk or the failure.
[[nodiscard]] BlobResult DecodeRecord(const ConfigBlob& blob, DashRecord& record, int32_t instance,
                                      const ScrambleKey& key);

// Writes the record as instance `instance` (-1: the single one) with flags bit 2, scrambled
// when the record it replaces was. kBadAccountInstance for an account of instance 32 or
// above. Returns kOk or the failure.
[[nodiscard]] BlobResult EncodeRecord(ConfigBlob& blob, const DashRecord& record, int32_t instance,
                                      const ScrambleKey& key);

// What the search for the administrator account saw, for the helper's traces.
struct AdminSearch {
    struct AccountRead {
        int32_t instance;
        uint32_t roleNumber;
        // The flags of the role it names, as decoded (defaults included); none when the
        // account names no role.
        std::optional<uint32_t> roleFlags = {};
        bool roleRecordRead = false;  // false: the role's defaults stood in
    };
    uint32_t accountCount = 0;
    std::vector<AccountRead> accountsRead;  // accounts whose record read, in order
    bool found = false;                     // the last account read is the administrator
    bool aborted = false;                   // a read failed with kNoBlob
};

// The first account whose role (the role record of instance roleNumber - 1, decoded with
// its defaults: role 1 is the administrator's; a role number below 1 names none) has role
// flag bit 0, among the first kMaxUserAccounts accounts. Sets adminIndex (-1 when none) and
// the account.
AdminSearch FindAdminAccount(const ConfigBlob& blob, const ScrambleKey& key,
                             DashSettings& settings);

struct SettingsDecoding {
    bool ok = false;           // records found and no read failed with kNoBlob
    uint32_t recordCount = 0;  // records of any type in the chain
    AdminSearch adminSearch;   // runs only when there are records
};

// Decodes management, PET, the administrator account, RSP, IPv4, record 50 and SMBus
// (instance 0), looking every record up in one index of the blob. A record that is missing or does
// not read keeps its defaults. Without any record the settings stay untouched.
SettingsDecoding DecodeSettings(const ConfigBlob& blob, const ScrambleKey& key,
                                DashSettings& settings);

enum class SettingsRecord { kManagement, kPet, kIpv4, kRsp, kSmBus, kUserAccount };

inline constexpr SettingsRecord kFlushOrder[] = {
    SettingsRecord::kManagement, SettingsRecord::kPet,   SettingsRecord::kIpv4,
    SettingsRecord::kRsp,        SettingsRecord::kSmBus, SettingsRecord::kUserAccount};

// Encodes one record of the settings: the account at the administrator's instance
// (kNotFound without one), SMBus as instance 0, the others as the single record.
[[nodiscard]] BlobResult EncodeSettingsRecord(ConfigBlob& blob, const DashSettings& settings,
                                              SettingsRecord record, const ScrambleKey& key);

// Clears the offline bit of the administrator's account and encodes it at its instance.
[[nodiscard]] BlobResult BringAdminOnline(ConfigBlob& blob, DashSettings& settings,
                                          const ScrambleKey& key);

// Stores raw bytes (an RSA key or a certificate) as instance 0 of the type, flags 0,
// scrambled when the record it replaces was.
[[nodiscard]] BlobResult PutRawRecord(ConfigBlob& blob, uint8_t type,
                                      std::span<const uint8_t> bytes, const ScrambleKey& key);

}  // namespace orbhelm
