/*
 * Reads, edits and writes back the management configuration blob of a Broadcom DASH adapter, or of
 * an emulation file when no adapter is found. Initialize must run first: it sets `hardware_`,
 * sizes `blob_` and loads `key_`. ReadSettings then fills the blob and decodes it into
 * `settings_`, and FlushSettings encodes `settings_` back into the blob and writes it. `hardware_`
 * chooses between `bmapi_` calls and `emulation_` throughout. PutRsaKey and PutCertificate add a
 * raw record, write it and reset the adapter.
 */
#include "broadcom/bm_cfg_helper.h"

#include <algorithm>

#include "broadcom/scrambling_constant.h"
#include "common/text.h"
#include "support/trace.h"

namespace orbhelm {

namespace {

// One record that FlushSettings encodes, with its progress and failure traces.
struct FlushStep {
    SettingsRecord record;
    const char16_t* flushing;
    const char16_t* failed;
};

// Records are encoded in this order. The first failure stops the flush before anything is written
// to the adapter.
constexpr FlushStep kFlushSteps[] = {
    {SettingsRecord::kManagement, u"Broadcom Dash helper - Flush Management data",
     u"Broadcom Dash helper flush settings - unable to process PUT Management Data! "},
    {SettingsRecord::kPet, u"Broadcom Dash helper - Flush PET data",
     u"Broadcom Dash helper flush settings - unable to process PUT PET Data! "},
    {SettingsRecord::kIpv4, u"Broadcom Dash helper - Flush IPv4 data",
     u"Broadcom Dash helper flush settings - unable to process PUT Ipv4 Data! "},
    {SettingsRecord::kRsp, u"Broadcom Dash helper - Flush RSP data",
     u"Broadcom Dash helper flush settings - unable to process PUT RSP Data! "},
    {SettingsRecord::kSmBus, u"Broadcom Dash helper - Flush SMBus data",
     u"Broadcom Dash helper flush settings - unable to process PUT SmBus Data! "},
    {SettingsRecord::kUserAccount, u"Broadcom Dash helper - Flush User Account data",
     u"Broadcom Dash helper flush settings - unable to process PUT User Account Data! "},
};

}  // namespace

bool BMCfgHelper::Initialize() {
    Trace(kTraceProgress, u"Broadcom Dash helper initialize");
    try {
        // The adapter counts as present only when all three calls succeed. Otherwise the helper
        // quietly falls back on the emulation file.
        if (bmapi_.Initialize() && bmapi_.EnsureLibraryInitialized() &&
            bmapi_.FindDashAdapter(&adapterHandle_, &nicInfo_, bmapi_capability::kDashConfig, 0) ==
                bmapi_status::kSuccess) {
            Trace(kTraceProgress, u"Broadcom Dash helper - hardware presented");
            hardware_ = true;
            adapterName_ = WidenAnsi(nicInfo_.Name());
        }
        Trace(kTraceProgress, u" Broadcom Dash helper - get the config length");
        uint32_t length = ConfigLength();
        // With a length of 0, `blob_` is never created, so ReadSettings, FlushSettings and
        // ReadAgain later return false.
        if (length == 0) {
            Trace(kTraceProgress, u"Config length: %d", length);
            return false;
        }
        Trace(kTraceProgress, u" Broadcom Dash helper - initialize the api stuctures");
        // emplace replaces any blob left from an earlier call with an empty one of `length` bytes.
        blob_.emplace(length);
        key_ = ScrambleKey{ReadScramblingConstant()};
        // ReadSettings sets this again on a hardware read, and StoreRawRecord uses it to size its
        // write.
        sizeRead_ = 0;
        return true;
    } catch (...) {
        Trace(kTraceFailure, u"Broadcom Dash helper exception");
        return false;
    }
}

// With an adapter its answer decides: a failed call is no reason to look for a file.
uint32_t BMCfgHelper::ConfigLength() {
    // A failed API call gives 0, which makes Initialize fail. The emulation file's size is used
    // only when no adapter was found, and a missing size also gives 0.
    Trace(kTraceProgress, u" Broadcom Dash helper - get_config_length");
    if (hardware_) {
        Trace(kTraceProgress, u" Broadcom Dash helper - get config length via API call");
        uint32_t length = 0;
        return bmapi_.GetMgmtConfigLength(adapterHandle_, &length) == bmapi_status::kSuccess
                   ? length
                   : 0;
    }
    Trace(kTraceProgress, u"Broadcom Dash helper - check the emulation via config file");
    return emulation_.Size().value_or(0);
}

// Writes the first `length` bytes of the blob to the adapter through `adapterHandle_`. It is used
// only on the hardware paths.
BmapiStatus BMCfgHelper::WriteBlob(uint32_t length) {
    return bmapi_.WriteMgmtConfig(adapterHandle_, blob_->buffer().data(), length);
}

bool BMCfgHelper::ReadSettings() {
    Trace(kTraceProgress, u"Broadcom Dash helper read settings");
    // The flag is cleared first, so it stays false on any failure or exception before the bytes
    // are in.
    blobRead_ = false;
    try {
        if (!blob_) {
            return false;
        }
        ConfigBlob& blob = *blob_;
        if (hardware_) {
            Trace(kTraceProgress, u"Broadcom Dash helper read from hardware");
            BmapiStatus status =
                bmapi_.ReadMgmtConfig(adapterHandle_, blob.buffer().data(), blob.usedLength());
            // The traced result is the negated status code on failure (a code of 3 traces -3). On
            // success it is the space counted up to the end record.
            int64_t result = -static_cast<int64_t>(ToCode(status));
            if (status == bmapi_status::kSuccess) {
                sizeRead_ = blob.Count(record_type::kEnd).space;
                result = sizeRead_;
            }
            Trace(kTraceProgress, u"Read NVRAM result %d:", static_cast<int32_t>(result));
            Trace(kTraceProgress, u"Adapter Handle %d:", adapterHandle_);
            if (status != bmapi_status::kSuccess) {
                return false;
            }
            Trace(kTraceProgress, u"Broadcom Dash helper readed OK");
        } else {
            Trace(kTraceProgress, u"Broadcom Dash helper read from emulation");
            std::vector<uint8_t> image;
            // The emulation image is copied to the start of the buffer, and the used length
            // becomes the image's size.
            if (!emulation_.Read(blob.usedLength(), image)) {
                return false;
            }
            std::copy(image.begin(), image.end(), blob.buffer().begin());
            blob.SetUsedLength(static_cast<uint32_t>(image.size()));
        }
        // The flag is set once the bytes are in, even if decoding then fails.
        blobRead_ = true;
        Trace(kTraceProgress, u"Broadcom Dash helper readed , try to enumerate records");
        SettingsDecoding read = DecodeSettings(blob, key_, settings_);
        // The admin search is traced whenever any record was decoded, even when the decoding as a
        // whole failed.
        if (read.recordCount > 0) {
            FindAdminAccount(read.adminSearch);
        }
        if (!read.ok) {
            return false;
        }
        // An offline admin account on the adapter is brought online and written back right away.
        // Failures here are only traced, and the read still returns true.
        if (hardware_ && settings_.IsAdminOffline()) {
            Trace(kTraceProgress, u"Broadcom Dash helper readed - loaded Admin account is offline");
            Trace(kTraceProgress, u"Broadcom Dash helper - Flush User Account status");
            if (BringAdminOnline(blob, settings_, key_) != blob_result::kOk) {
                Trace(kTraceFailure,
                      u"Broadcom Dash helper readed - unable to process PUT User Account Data! ");
            } else if (WriteBlob(blob.usedLength()) == bmapi_status::kSuccess) {
                Trace(kTraceProgress, u"BBroadcom Dash helper readed - SetConfig  is OK");
                bmapi_.NotifyConfigWritten(adapterHandle_);
            } else {
                Trace(kTraceFailure, u"Broadcom Dash helper readed - unable to process SetConfig ");
            }
        }
        return true;
    } catch (...) {
        Trace(kTraceFailure, u"Broadcom Dash helper settings reading - exception");
        return false;
    }
}

bool BMCfgHelper::ReadAgain() {
    if (!blob_) {
        return false;
    }
    // A fresh blob of the same capacity replaces the old bytes before reading again.
    blob_.emplace(blob_->capacity());
    return ReadSettings();
}

// Only traces what the decoder found; the answer is `search.found`.
bool BMCfgHelper::FindAdminAccount(const AdminSearch& search) {
    Trace(kTraceProgress, u"Broadcom Dash helper FindAdminAccount");
    if (search.accountCount == 0) {
        Trace(kTraceProgress, u"Broadcom Dash helper FindAdminAccount - total counts is zero");
        return false;
    }
    Trace(kTraceProgress, u"Broadcom Dash helper FindAdminAccount - counts is %d",
          search.accountCount);
    for (const AdminSearch::AccountRead& account : search.accountsRead) {
        Trace(kTraceProgress,
              u"Broadcom Dash helper FindAdminAccount - account readed , role is %d",
              account.roleNumber);
        // `roleFlags` is dereferenced only when the role record was read.
        if (account.roleRecordRead) {
            Trace(kTraceProgress,
                  u"Broadcom Dash helper FindAdminAccount - role readed , flag is %d",
                  *account.roleFlags);
        }
    }
    if (search.found) {
        Trace(
            kTraceProgress,
            u"Broadcom Dash helper FindAdminAccount - account is Administrator , leave the function");
    }
    return search.found;
}

bool BMCfgHelper::FlushSettings() {
    Trace(kTraceProgress, u"Broadcom Dash helper - Flush settings");
    try {
        if (!blob_) {
            return false;
        }
        if (!hardware_) {
            // Without an adapter, the blob's used bytes go to the emulation file as they are, and
            // `settings_` is not encoded into them.
            return emulation_.Write(blob_->used());
        }
        for (const FlushStep& step : kFlushSteps) {
            // The User Account record is skipped when there is no admin account; the other records
            // are always encoded.
            if (step.record == SettingsRecord::kUserAccount && !HasAdminAccount()) {
                Trace(
                    kTraceProgress,
                    u"Broadcom Dash helper flush settings - User Account Data not flushed since empty ");
                continue;
            }
            Trace(kTraceProgress, step.flushing);
            if (EncodeSettingsRecord(*blob_, settings_, step.record, key_) != blob_result::kOk) {
                Trace(kTraceFailure, step.failed);
                return false;
            }
        }
        // All records are written in one call, and NotifyConfigWritten follows only after a
        // successful write.
        if (WriteBlob(blob_->usedLength()) != bmapi_status::kSuccess) {
            Trace(kTraceFailure,
                  u"Broadcom Dash helper flush settings - unable to process SetConfig ");
            return false;
        }
        Trace(kTraceProgress, u"Broadcom Dash helper flush settings - SetConfig  is OK");
        bmapi_.NotifyConfigWritten(adapterHandle_);
        return true;
    } catch (...) {
        Trace(kTraceFailure, u"Broadcom Dash helper flush settings - exception");
        return false;
    }
}

bool BMCfgHelper::StoreRawRecord(uint8_t type, const uint8_t* bytes, uint32_t length,
                                 const RawTexts& texts) {
    // Without a blob, the result is kNoBlob and nothing is written or reset.
    BlobResult stored =
        blob_ ? ::orbhelm::PutRawRecord(*blob_, type, {bytes, length}, key_) : blob_result::kNoBlob;
    // A null trace text skips that trace.
    if (texts.stored != nullptr) {
        Trace(kTraceProgress, texts.stored, stored);
    }
    if (stored != blob_result::kOk) {
        Trace(kTraceFailure, texts.notStored);
        return false;
    }
    BmapiStatus status = WriteBlob(blob_->RawWriteLength(sizeRead_));
    if (status != bmapi_status::kSuccess) {
        Trace(kTraceFailure, texts.notWritten);
    }
    Trace(kTraceProgress, texts.resetting);
    // The adapter is reset even when the write failed. The return value depends only on the write.
    BmapiStatus reset = bmapi_.ResetAdapter(adapterHandle_);
    if (texts.reset != nullptr) {
        Trace(kTraceProgress, texts.reset, reset);
    }
    return status == bmapi_status::kSuccess;
}

bool BMCfgHelper::PutRsaKey(const uint8_t* bytes, uint32_t length) {
    Trace(kTraceProgress, u"BMCfgHelper::PutRsaKey()");
    try {
        // With no adapter, nothing is stored and the call counts as a success.
        if (adapterHandle_ == 0) {
            Trace(kTraceProgress, u"BMCfgHelper::PutRsaKey(): adapter_handle is NULL");
            return true;
        }
        if (bytes == nullptr) {
            Trace(kTraceFailure, u"BMCfgHelper::PutRsaKey(): Buffer is NULL");
            return false;
        }
        return StoreRawRecord(
            record_type::kRsaKey, bytes, length,
            {u"BMCfgHelper::PutRsaKey(): Put Raw RSA key result %d",
             u"BMCfgHelper::PutRsaKey(): Broadcom Dash helper check the Firmware state - unable to process the call ",
             u"BMCfgHelper::PutRsaKey(): Put Raw RSA key - Failure at the bmcfgWriteNVRAM",
             u"BMCfgHelper::PutRsaKey(): Put Raw RSA key / Reset the NIC after key flushing",
             u"BMCfgHelper::PutRsaKey(): Put Raw RSA key / Reset result %d"});
    } catch (...) {
        Trace(kTraceFailure, u"BMCfgHelper::PutRsaKey(): Put Raw RSA key - Exception");
        return false;
    }
}

bool BMCfgHelper::PutCertificate(const uint8_t* bytes, uint32_t length) {
    Trace(kTraceProgress, u"Broadcom Dash helper  - Put Raw Cert key");
    try {
        // With no adapter, the call succeeds without storing anything. The null texts mean neither
        // the store result nor the reset result is traced.
        if (adapterHandle_ == 0) {
            return true;
        }
        if (bytes == nullptr) {
            Trace(kTraceFailure, u"Broadcom Dash helper  - Put Raw Cert key/ BUFFER is NULL!");
            return false;
        }
        return StoreRawRecord(
            record_type::kCertificate, bytes, length,
            {nullptr,
             u"Broadcom Dash helper check the Firmware state - unable to process the call ",
             u"Broadcom Dash helper  - Put Raw Cert key - Failure at the bmcfgWriteNVRAM",
             u"Broadcom Dash helper  - Put Raw Cert key / Reset the NIC after key flushing",
             nullptr});
    } catch (...) {
        Trace(kTraceFailure, u"Broadcom Dash helper  - Put Raw Cert key - Exception");
        return false;
    }
}

// Answers from `settings_` as last decoded, not from a fresh read. Without an adapter the answer
// is false.
bool BMCfgHelper::IsAsfEnabled() {
    if (adapterHandle_ != 0) {
        Trace(kTraceProgress, u"BMCfgHelper::IsAsfEnabled(): mMangementRec=0x%X, mPetRec=0x%X",
              settings_.management.Number(kFlagsField), settings_.pet.Number(kFlagsField));
        if (settings_.IsAsfEnabled()) {
            Trace(kTraceProgress, u"BMCfgHelper::IsAsfEnabled(): return true");
            return true;
        }
    } else {
        Trace(kTraceProgress, u"adapter_handle is NULL");
    }
    Trace(kTraceProgress, u"BMCfgHelper::IsAsfEnabled(): return false");
    return false;
}

bool BMCfgHelper::IsFirmwareEnabled() {
    Trace(kTraceProgress, u"Broadcom Dash helper  - check the Firmware state");
    if (adapterHandle_ == 0) {
        return false;
    }
    uint32_t state = 0;
    if (bmapi_.GetFirmwareState(adapterHandle_, &state) != bmapi_status::kSuccess) {
        Trace(kTraceFailure,
              u"Broadcom Dash helper check the Firmware state - unable to process the call ");
        return false;
    }
    Trace(kTraceProgress, u"Broadcom Dash helper  - result state: %d", state);
    // Any non-zero state counts as enabled. A failed call or a missing adapter gives false.
    return state != 0;
}

}  // namespace orbhelm
