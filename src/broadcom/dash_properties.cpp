// The DASH adapter's properties: one row per name, saying which field of the decoded DASH
// records (broadcom/dash_records.h) holds its value, how it is encoded, whether a set stores
// it, and which of the row's own messages are traced.
#include <optional>
#include <stdexcept>

#include "broadcom/bm_cfg_helper.h"
#include "common/text.h"
#include "support/trace.h"

namespace orbhelm {

enum class DashEncoding : uint8_t {
    kFlag,           // boolean: the bit (mask) of the record's flags is set
    kFlagInverted,   // boolean: the bit is clear
    kAsfEnabled,     // as kFlag, but a get asks IsAsfEnabled, with its traces
    kNumber,         // unsigned number of the field's width
    kSigned,         // signed 32-bit number
    kText,           // single-byte text, terminated inside its field
    kIpv4,           // dotted text of a 4-byte field
    kKey,            // a 20-byte key and its length word (lengthField)
    kAdminText,      // a text of the administrator's account, read while the account is in use
    kAdminPassword,  // as kAdminText; a set also marks the account in use
    kAdapterName,    // the adapter's name
    kFirmware,       // the management firmware, switched at once
    kFixedTrue,      // no field: true
};

enum class DashRecordOf : uint8_t { kNone, kManagement, kPet, kIpv4, kRsp, kSmBus, kAccount };

// Messages of particular rows, beside the ones every access traces.
enum class DashNote : uint8_t {
    // Rows with no extra message; only the traces in AccessDashProperty and ReadProperty apply to
    // them.
    kNone,
    kSetOk,              // after a set: the new boolean
    kTimeout,            // before a get: the value; after a set: a plain "set OK"
    kRemoteMgmtIssues,   // before a get: the PET flags and their bit 0
    kAsf1Compatibility,  // before a set: the PET flags and their bit 3, and the new value
    kRights,             // before a get or set: the row's message with the current value
};

// One constant row of kDashProperties. A row built with only a name and an encoding has record
// kNone and no field, is settable, and has no note. RecordOf throws for kNone, so such a row must
// use an encoding that never touches a record.
struct DashProperty {
    std::u16string_view name;
    std::u16string_view synonym;  // a second name of the same field
    DashEncoding encoding;
    DashRecordOf record = DashRecordOf::kNone;
    // A name in the record's layout. DashRecord::Field throws std::invalid_argument for an unknown
    // name, and AccessDashProperty's catch turns that into a plain false.
    std::string_view field = {};
    uint32_t mask = 0;                  // of a flag
    std::string_view lengthField = {};  // of a key
    // A false value makes a set do nothing yet still report success; see AccessDashProperty.
    bool settable = true;
    DashNote note = DashNote::kNone;
    // The rights' message; for the account texts, the message when there is no administrator.
    std::u16string_view message = {};
};

namespace {

using enum DashEncoding;
using R = DashRecordOf;

// Every flag row reads and writes the record's "flags" field. A caller passes kAsfEnabled or
// kFlagInverted to change how the bit is read or stored.
constexpr DashProperty Flag(std::u16string_view name, R record, uint32_t mask,
                            DashNote note = DashNote::kNone, DashEncoding encoding = kFlag) {
    return {name, {}, encoding, record, kFlagsField, mask, {}, true, note};
}

constexpr DashProperty Text(std::u16string_view name, R record, std::string_view field) {
    return {name, {}, kText, record, field};
}

// Number rows take their width from the field's size in the record layout; see TypeOf.
constexpr DashProperty Number(std::u16string_view name, R record, std::string_view field,
                              bool settable = true, DashNote note = DashNote::kNone) {
    return {name, {}, kNumber, record, field, 0, {}, settable, note};
}

// Get-only rows may have no record at all (kFixedTrue, kAdapterName); the ones reading addresses
// name an IPv4 record field.
constexpr DashProperty GetOnly(std::u16string_view name, DashEncoding encoding, R record = R::kNone,
                               std::string_view field = {}) {
    return {name, {}, encoding, record, field, 0, {}, false};
}

// Every key lives in the RSP record beside its length word, which StoreProperty keeps equal to the
// stored key's byte count.
constexpr DashProperty Key(std::u16string_view name, std::string_view field,
                           std::string_view lengthField) {
    return {name, {}, kKey, R::kRsp, field, 0, lengthField};
}

// The administrator's password is set; its user name only read.
constexpr DashProperty AdminText(std::u16string_view name, DashEncoding encoding,
                                 std::string_view field, std::u16string_view message) {
    return {name,
            {},
            encoding,
            R::kAccount,
            field,
            0,
            {},
            encoding == kAdminPassword,
            DashNote::kNone,
            message};
}

// Rights rows are signed 32-bit numbers in the RSP record. The synonym lets a second property name
// reach the same field, and kRights traces the current value before both get and set.
constexpr DashProperty Rights(std::u16string_view name, std::u16string_view synonym,
                              std::string_view field, std::u16string_view message) {
    return {name, synonym, kSigned, R::kRsp, field, 0, {}, true, DashNote::kRights, message};
}

// FindDashProperty returns the first row whose name or synonym matches, so a name must appear
// once. EnableASF and EnableRemoteMgmt share the management kAsfEnabled bit. A set of either
// writes that bit. A get of EnableASF asks IsAsfEnabled, while EnableRemoteMgmt reads the bit
// itself.
constexpr DashProperty kDashProperties[] = {
    Flag(u"BRCM_DASH:RMCPPingOnly", R::kManagement, management_flags::kRmcpPingOnly,
         DashNote::kSetOk),
    Flag(u"BRCM_DASH:EnableHTTP", R::kManagement, management_flags::kHttp, DashNote::kSetOk),
    Flag(u"BRCM_DASH:EnableHTTPS", R::kManagement, management_flags::kHttps, DashNote::kSetOk),
    Number(u"BRCM_DASH:HTTP_TIMEOUT", R::kManagement, "httpTimeout", true, DashNote::kTimeout),
    Flag(u"BRCM_DASH:HTTP_DIGEST_AUTH", R::kManagement, management_flags::kHttpDigestAuth,
         DashNote::kSetOk),
    Flag(u"BRCM_DASH:HTTP_GET", R::kManagement, management_flags::kHttpGet, DashNote::kSetOk),

    Flag(u"BRCM_ASF_TABLE:EnableASF", R::kManagement, management_flags::kAsfEnabled,
         DashNote::kSetOk, kAsfEnabled),
    Flag(u"BRCM_ASF_TABLE:EnablePET", R::kPet, pet_flags::kPetEnabled),
    Flag(u"BRCM_ASF_TABLE:EnableHeartBeat", R::kPet, pet_flags::kHeartbeatEnabled,
         DashNote::kSetOk),
    Number(u"BRCM_ASF_TABLE:HeartBeatTimeValue", R::kPet, "heartbeatTime"),
    Number(u"BRCM_ASF_TABLE:PetRetransmit", R::kPet, "retransmitCount"),
    Text(u"BRCM_ASF_TABLE:SNMPCommunityName", R::kPet, "communityName"),
    Text(u"BRCM_ASF_TABLE:DestinationAddress", R::kPet, "alertDestination"),
    Flag(u"BRCM_ASF_TABLE:EnableRemoteMgmt", R::kManagement, management_flags::kAsfEnabled,
         DashNote::kRemoteMgmtIssues),
    Flag(u"BRCM_ASF_TABLE:SecureRMCP", R::kManagement, management_flags::kSecureRmcp),
    Flag(u"BRCM_ASF_TABLE:EnableASF1Compatibility", R::kManagement,
         management_flags::kAsf1CompatibilityOff, DashNote::kAsf1Compatibility, kFlagInverted),
    Number(u"BRCM_ASF_TABLE:SecureSessionTimeout", R::kRsp, "sessionTimeout"),
    Number(u"BRCM_ASF_TABLE:LegacyPollTimeValue", R::kSmBus, "legacyPollTime"),
    Number(u"BRCM_ASF_TABLE:DelayedPollTimeValue", R::kSmBus, "delayedPollTime"),
    Number(u"BRCM_ASF_TABLE:SMBusAddress", R::kSmBus, "smbusAddress", false),
    GetOnly(u"BRCM_ASF_TABLE:ASFGateWayIP", kIpv4, R::kIpv4, "gateway"),
    GetOnly(u"BRCM_ASF_TABLE:ASFSourceIP", kIpv4, R::kIpv4, "sourceAddress"),
    GetOnly(u"BRCM_ASF_TABLE:ASFSubnetMask", kIpv4, R::kIpv4, "subnetMask"),
    GetOnly(u"BRCM_ASF_TABLE:EnableASFWoL", kFixedTrue),
    GetOnly(u"BRCM_ASF_TABLE:ASFFirmwareVersion", kAdapterName),
    Key(u"BRCM_ASF_TABLE:OperatorKey", "operatorKey", "operatorKeyLength"),
    Key(u"BRCM_ASF_TABLE:AdminKey", "administratorKey", "administratorKeyLength"),
    Key(u"BRCM_ASF_TABLE:GenerationKey", "generationKey", "generationKeyLength"),
    Rights(u"BRCM_ASF_TABLE:OperatorRights", u"BRCM_ASF_TABLE:RemoteFunction", "operatorRights",
           u"BMCfg call - Op. rights %X"),
    Rights(u"BRCM_ASF_TABLE:AdminRights", u"BRCM_ASF_TABLE:RemoteFunctionSecured",
           "administratorRights", u"BMCfg call - Admin. rights %X"),

    AdminText(u"BRCM_DASH:AdminPasswd", kAdminPassword, "password",
              u"BMCfg call AdminPasswd - return empty since Admin account not found"),
    AdminText(u"BRCM_DASH:AccountUserName", kAdminText, "userName",
              u"BMCfg call AccountUserName - return empty since Admin account not found"),
    {u"BRCM_DASH:FirmwareEnable", {}, kFirmware},
};

// Linear scan over the table with exact, case-sensitive UTF-16 comparison. The synonym is compared
// only when present, so rows without one cannot match on it. Returns nullptr for an unknown name,
// which AccessDashProperty turns into false.
const DashProperty* FindDashProperty(std::u16string_view name) {
    for (const DashProperty& row : kDashProperties) {
        if (name == row.name || (!row.synonym.empty() && name == row.synonym)) {
            return &row;
        }
    }
    return nullptr;
}

// Maps a row's record selector to the matching member of the adapter's DashSettings. kNone falls
// out of the switch into the throw.
DashRecord& RecordOf(DashSettings& settings, R record) {
    switch (record) {
        case R::kManagement:
            return settings.management;
        case R::kPet:
            return settings.pet;
        case R::kIpv4:
            return settings.ipv4;
        case R::kRsp:
            return settings.rsp;
        case R::kSmBus:
            return settings.smbus;
        case R::kAccount:
            return settings.account;
        case R::kNone:
            break;
    }
    throw std::logic_error("a property row without a record");
}

// Gives the FieldType a set must convert to and NumberValue reads with. For kNumber, the field's
// byte size decides the width. For example, httpTimeout (2 bytes) becomes kU16, legacyPollTime (1
// byte) kU8, and sessionTimeout (4 bytes) kU32. Only kNumber consults a record, so rows without
// one can still be typed.
FieldType TypeOf(const DashProperty& row, DashSettings& settings) {
    switch (row.encoding) {
        case kFlag:
        case kFlagInverted:
        case kAsfEnabled:
        case kFirmware:
        case kFixedTrue:
            return FieldType::kBoolean;
        case kNumber:
            switch (RecordOf(settings, row.record).Field(row.field).size) {
                case 1:
                    return FieldType::kU8;
                case 2:
                    return FieldType::kU16;
                default:
                    return FieldType::kU32;
            }
        case kSigned:
            return FieldType::kI32;
        case kIpv4:
            return FieldType::kAddress;
        case kText:
        case kKey:
        case kAdminText:
        case kAdminPassword:
        case kAdapterName:
            return FieldType::kText;
    }
    return FieldType::kText;
}

// Secret rows never have their previous value read back, and their text must fit whole (see
// AccessDashProperty).
bool IsSecret(const DashProperty& row) {
    return row.encoding == kKey || row.encoding == kAdminPassword;
}

// What a secret's field keeps whole: a key its 20 bytes, a text one byte less than its field.
size_t SecretCapacity(const DashProperty& row, DashSettings& settings) {
    // For example, the 65-byte password field keeps 64 characters, because SetText reserves the
    // last byte for the terminator.
    return row.encoding == kKey ? kKeySize
                                : RecordOf(settings, row.record).Field(row.field).size - size_t{1};
}

uint32_t PetFlags(DashSettings& settings) { return settings.pet.Number(kFlagsField); }

// Runs for gets and sets alike, before either. Only rights rows trace here, formatting the row's
// own message with the field's current value.
void TraceBeforeAccess(const DashProperty& row, DashSettings& settings) {
    if (row.note == DashNote::kRights) {
        Trace(kTraceProgress, row.message, RecordOf(settings, row.record).Number(row.field));
    }
}

// Get-only traces. HTTP_TIMEOUT shows its current number, and EnableRemoteMgmt shows the PET
// flags, the PET-enabled mask and their AND.
void TraceBeforeGet(const DashProperty& row, DashSettings& settings) {
    if (row.note == DashNote::kTimeout) {
        Trace(kTraceProgress, u"BMCfg call - property BRCM_DASH:HTTP_TIMEOUT = %d",
              RecordOf(settings, row.record).Number(row.field));
    } else if (row.note == DashNote::kRemoteMgmtIssues) {
        Trace(kTraceProgress, u"BMCfg call - property issues %X %X %X", PetFlags(settings),
              pet_flags::kPetEnabled, PetFlags(settings) & pet_flags::kPetEnabled);
    }
}

void TraceBeforeSet(const DashProperty& row, DashSettings& settings, const FieldValue& value) {
    if (row.note == DashNote::kAsf1Compatibility) {
        Trace(kTraceProgress, u"BMCfg call EnableASF1Compatibility - property issues %X %X %X",
              PetFlags(settings), management_flags::kAsf1CompatibilityOff,
              PetFlags(settings) & management_flags::kAsf1CompatibilityOff);
        // Traces the requested boolean as 1 or 0 before the set is stored.
        Trace(kTraceProgress, u"BMCfg call EnableASF1Compatibility - goes from NS : %d",
              value.boolean ? 1 : 0);
    } else if (row.encoding == kFirmware) {
        Trace(kTraceProgress, u"BMCfg call - change Firmware state");
    }
}

// Runs only after StoreProperty has returned. kSetOk rows report the new boolean as kVariantTrue
// or 0, and the timeout row reports a bare success.
void TraceAfterSet(const DashProperty& row, const FieldValue& value) {
    if (row.note == DashNote::kSetOk) {
        Trace(kTraceProgress, u"BMCfg call - set OK (%d)", value.boolean ? kVariantTrue : 0);
    } else if (row.note == DashNote::kTimeout) {
        Trace(kTraceProgress, u"BMCfg call - set OK");
    }
}

// For example, flags 1 (enabled, online) counts as in use, and flags 3 (enabled and offline) does
// not, so a get then returns an empty text.
bool IsAccountInUse(uint32_t flags) {
    return (flags & account_flags::kEnabled) != 0 && (flags & account_flags::kOffline) == 0;
}

}  // namespace

// Builds the Variant a get returns, and the previous value of non-secret sets. Encodings without a
// record (kAdapterName, kFirmware, kFixedTrue, kAsfEnabled) never call RecordOf.
Variant BMCfgHelper::ReadProperty(const DashProperty& row) {
    switch (row.encoding) {
        case kFlag:
        case kFlagInverted: {
            // For an inverted row, a set bit reads as false. For example, EnableASF1Compatibility
            // reports false while kAsf1CompatibilityOff is set.
            bool set = (RecordOf(settings_, row.record).Number(row.field) & row.mask) != 0;
            return Variant::Bool(set == (row.encoding == kFlag));
        }
        case kAsfEnabled:
            return Variant::Bool(IsAsfEnabled());
        case kNumber:
        case kSigned:
            // The width and signedness come from TypeOf, so a 1-byte field yields a U8 variant.
            return NumberValue(TypeOf(row, settings_),
                               RecordOf(settings_, row.record).Number(row.field));
        case kText:
            return Variant::Bstr(WidenAnsi(RecordOf(settings_, row.record).Text(row.field)));
        case kIpv4:
            return Variant::Bstr(Ipv4Text(RecordOf(settings_, row.record).Bytes(row.field)));
        case kKey:
            // All 20 bytes of the key field are read; the length word is not consulted.
            return Variant::Bstr(FieldText(RecordOf(settings_, row.record).Bytes(row.field)));
        case kAdminText:
        case kAdminPassword: {
            // Without an administrator account, both account texts trace the row's message and
            // read as empty.
            if (!HasAdminAccount()) {
                Trace(kTraceProgress, row.message);
                return Variant::Bstr(u"");
            }
            DashRecord& account = RecordOf(settings_, row.record);
            uint32_t flags = account.Number(kFlagsField);
            Trace(kTraceProgress, u"BMCfg call - flag %X", flags);
            // The account flags are traced first; the text is returned only while the account is
            // in use.
            return Variant::Bstr(IsAccountInUse(flags) ? WidenAnsi(account.Text(row.field)) : u"");
        }
        case kAdapterName:
            return Variant::Bstr(adapterName_);
        case kFirmware:
            return Variant::Bool(IsFirmwareEnabled());
        case kFixedTrue:
            return Variant::Bool(true);
    }
    return Variant();
}

// Writes an already converted value into its field. SetNumber and SetText throw on bad widths or
// names, which the caller catches. Get-only encodings fall to the final no-op case.
void BMCfgHelper::StoreProperty(const DashProperty& row, const FieldValue& value) {
    switch (row.encoding) {
        case kFlag:
        case kFlagInverted:
        case kAsfEnabled: {
            DashRecord& record = RecordOf(settings_, row.record);
            uint32_t flags = record.Number(row.field);
            // For example, an inverted row set to true gives set = (true == false) = false, so the
            // bit is cleared. kAsfEnabled writes the bit directly, even though its get asks
            // IsAsfEnabled.
            bool set = value.boolean == (row.encoding != kFlagInverted);
            record.SetNumber(row.field, set ? flags | row.mask : flags & ~row.mask);
            break;
        }
        case kNumber:
        case kSigned:
            // SetNumber throws std::out_of_range when the value exceeds the field's width (for
            // example, 300 into a 1-byte field).
            RecordOf(settings_, row.record).SetNumber(row.field, value.number);
            break;
        case kText:
            RecordOf(settings_, row.record).SetText(row.field, value.text);
            break;
        case kKey: {
            // SetBytes zero-pads a shorter key and cuts a longer one at 20 bytes, while the length
            // word records the cut key's size.
            std::string key = CutKey(value.text);
            DashRecord& rsp = RecordOf(settings_, row.record);
            rsp.SetBytes(row.field, {reinterpret_cast<const uint8_t*>(key.data()), key.size()});
            rsp.SetNumber(row.lengthField, static_cast<uint32_t>(key.size()));
            break;
        }
        case kAdminPassword:
            // Without an administrator account, nothing is stored, and the caller still reports
            // success.
            if (HasAdminAccount()) {
                DashRecord& account = RecordOf(settings_, row.record);
                account.SetText(row.field, value.text);
                // Sets only the enabled bit; the offline bit is left as it was, so IsAccountInUse
                // may still be false afterwards.
                account.SetNumber(kFlagsField,
                                  account.Number(kFlagsField) | account_flags::kEnabled);
            }
            break;
        case kFirmware:
            if (adapterHandle_ == 0) {
                Trace(kTraceFailure, u"BMCfg call - change Firmware state: Invalid adapter handle");
                break;
            }
            Trace(kTraceProgress, u"BMCfg call - change Firmware state - process the API call");
            // The API's result is traced but not checked, so a failed switch still counts as a
            // successful set.
            Trace(kTraceProgress, u"BMCfg call - change Firmware state - API call result %d",
                  value.boolean ? bmapi_.EnableFirmware(adapterHandle_)
                                : bmapi_.DisableFirmware(adapterHandle_));
            break;
        case kIpv4:
        case kAdminText:
        case kAdapterName:
        case kFixedTrue:
            break;  // only read
    }
}

// Handles one property access. It finds the row, then requires an adapter handle, then traces. A
// get reads into property.value. A set converts property.value to the row's type, checks secrets
// fit, captures the previous value, stores, then traces. Any exception, including the record
// codec's invalid_argument, out_of_range or logic_error, yields false.
bool BMCfgHelper::AccessDashProperty(PropertyRecord& property, bool get) {
    Trace(kTraceProgress, u"BMCfg call - property %s %s", property.wmiPropName, property.invColumn);
    try {
        const DashProperty* row = FindDashProperty(property.wmiPropName);
        // An unknown name and a missing adapter both return false without a failure trace.
        if (adapterHandle_ == 0 || row == nullptr) {
            return false;
        }
        TraceBeforeAccess(*row, settings_);
        if (get) {
            TraceBeforeGet(*row, settings_);
            property.value = ReadProperty(*row);
            return true;
        }
        // Read-only rows accept a set as a silent success, leaving the record and previousValue
        // untouched.
        if (!row->settable) {
            return true;
        }
        std::optional<FieldValue> value = ToFieldValue(property.value, TypeOf(*row, settings_));
        // A secret too long for its field is rejected rather than truncated. For example, a
        // 65-character password exceeds the 64-byte capacity, so the set fails like a failed
        // conversion.
        if (value && IsSecret(*row) && !FitsWhole(value->text, SecretCapacity(*row, settings_))) {
            value.reset();
        }
        if (!value) {
            Trace(kTraceFailure,
                  u"BMCfg call - property %s: a value of type %d does not convert to the "
                  u"field's type",
                  property.wmiPropName, property.value.type());
            return false;
        }
        TraceBeforeSet(*row, settings_, *value);
        // Read before StoreProperty, so it holds the old value. Secrets report I4(0), so a key or
        // password is never read back here.
        property.previousValue = IsSecret(*row) ? Variant::I4(0) : ReadProperty(*row);
        StoreProperty(*row, *value);
        TraceAfterSet(*row, *value);
        return true;
    } catch (...) {
        Trace(kTraceFailure, u"BMCfg call - exception");
        return false;
    }
}

}  // namespace orbhelm
