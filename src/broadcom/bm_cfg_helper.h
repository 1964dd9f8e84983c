// BMCfgHelper ("Broadcom Dash helper"): the management configuration of a Broadcom DASH
// adapter. It finds the adapter (or, on a PC without one, the emulation file), reads the
// configuration blob into the DASH settings, writes changed settings and raw key and
// certificate records back, and answers whether ASF and the management firmware are enabled.
// The blob itself is the codec's (broadcom/config_blob.h, broadcom/dash_settings.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "broadcom/bmapi.h"
#include "broadcom/config_blob.h"
#include "broadcom/dash_settings.h"
#include "broadcom/emulation_file.h"
#include "broadcom/property_values.h"
#include "support/property_schema.h"

namespace orbhelm {

struct DashProperty;  // a row of the property table

class BMCfgHelper {
public:
    BMCfgHelper() = default;
    BMCfgHelper(const BMCfgHelper&) = delete;
    BMCfgHelper& operator=(const BMCfgHelper&) = delete;

    // Finds the first DASH adapter and makes a blob buffer of its configuration length; with
    // no adapter, of the emulation file's size. False when there is nothing to work on, or
    // when the adapter's length cannot be read.
    bool Initialize();
    // Reads the blob and decodes the settings; with an adapter, an administrator account left
    // offline is brought online on the adapter at once.
    bool ReadSettings();
    // Reads the blob again, from the source the helper read and wrote (the adapter, or the
    // emulation file), into fresh settings: what the source holds now.
    bool ReadAgain();
    // True once ReadSettings brought the blob in, whether or not it held records: the
    // settings of a fresh adapter's empty chain are the defaults.
    bool BlobRead() const { return blobRead_; }
    // Encodes the settings and writes the blob to the adapter, or the emulation file.
    bool FlushSettings();
    bool HasAdminAccount() const { return settings_.HasAdminAccount(); }
    // An adapter was found; without one (the emulation file) properties and raw records are
    // not stored.
    bool HasAdapter() const { return adapterHandle_ != 0; }
    bool IsAsfEnabled();
    bool IsFirmwareEnabled();
    // Store a raw record on the adapter and reset it. True without an adapter handle (there
    // is nothing to write to); false when the record cannot be stored or the adapter does not
    // take the blob.
    bool PutRsaKey(const uint8_t* bytes, uint32_t length);
    bool PutCertificate(const uint8_t* bytes, uint32_t length);

    // Gets (get true) or sets the property that the record's wmiPropName names: the DASH
    // names ("BRCM_DASH:EnableHTTP", ...), the ASF names mapped onto the DASH records
    // ("BRCM_ASF_TABLE:EnableASF", ...), the administrator account and the firmware switch
    // (broadcom/dash_properties.cpp). A set changes the settings only, FlushSettings writes
    // them; the firmware switch alone acts at once. True when the name was handled (also a set
    // of a name that is only read); false for an unknown name, without an adapter (emulation
    // included), when a set's value does not convert to the field's type (a key or the password
    // that would not be stored whole included), or on an exception.
    bool AccessDashProperty(PropertyRecord& property, bool get);

    std::u16string GetAdapterName() const { return adapterName_; }
    // The adapter's version-14 NIC record, as the search left it.
    BmapiNicInfo GetNicInfo() const { return nicInfo_; }

private:
    // The value of a row of the property table, as a get reports it; storing a converted one.
    Variant ReadProperty(const DashProperty& row);
    void StoreProperty(const DashProperty& row, const FieldValue& value);

    uint32_t ConfigLength();
    // Traces what the search for the administrator account saw.
    static bool FindAdminAccount(const AdminSearch& search);
    // The blob to the adapter, `length` bytes of it: 0 or the adapter's status.
    BmapiStatus WriteBlob(uint32_t length);
    // Stores a raw record and writes the blob; the traces are the caller's.
    struct RawTexts {
        const char16_t* stored;  // with the store result, or null
        const char16_t* notStored;
        const char16_t* notWritten;
        const char16_t* resetting;
        const char16_t* reset;  // with the reset status, or null
    };
    bool StoreRawRecord(uint8_t type, const uint8_t* bytes, uint32_t length, const RawTexts& texts);

    std::optional<ConfigBlob> blob_;
    ScrambleKey key_;
    uint32_t sizeRead_ = 0;  // the records' space after the adapter read
    bool blobRead_ = false;
    BMApi bmapi_;
    bool hardware_ = false;
    uint32_t adapterHandle_ = 0;
    BmapiNicInfo nicInfo_;
    std::u16string adapterName_;
    DashSettings settings_;
    EmulationFile emulation_;
};

}  // namespace orbhelm
