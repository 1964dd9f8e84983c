// The ASF table's properties: one row per name, saying where its value lives in the table
// (bmapi_records.h), how it is encoded and whether a set stores it.
#include <algorithm>
#include <optional>

#include "broadcom/bmapi.h"
#include "broadcom/property_values.h"
#include "support/trace.h"

namespace orbhelm {

namespace {

// The encoding decides how Read decodes a field and how Store writes it. TypeOf maps it to the
// FieldType that a set's value must convert to.
enum class AsfEncoding : uint8_t {
    kConfigBit,          // boolean: the bit (mask) of the configuration word is set
    kConfigBitInverted,  // boolean: the bit is clear
    kIpv4,               // dotted text of the 4 bytes
    kText,               // single-byte text of `size` bytes, up to its first NUL
    kCommunityName,      // as kText; a set fills the field, without a terminator when full
    kKey,                // a key of 20 bytes and its length word (at `size`)
    kByte,               // unsigned 8-bit
    kByteAsText,         // the byte as decimal text
    kU16BigEndian,       // unsigned 16-bit
    kFourthByte,         // unsigned 32-bit held in the fourth byte of a little-endian word
    kFixed,              // no field: a fixed answer
};

// Access converts and writes a value only for kStore. A set on a kGetOnly row succeeds and changes
// nothing.
enum class AsfSet : uint8_t {
    kStore,
    kGetOnly,
    kAnswerTrue,  // get only, and a set overwrites the value with true
};

// Fixed turns this into a Variant. For VT_BSTR, `number` is ignored and the answer is an empty
// string.
struct FixedAnswer {
    uint16_t type = vt::kEmpty;  // VT_BOOL, VT_I4 or VT_BSTR (empty)
    int32_t number = 0;
};

struct AsfProperty {
    std::u16string_view name;     // after "BRCM_ASF_TABLE:"
    std::u16string_view synonym;  // a second name of the same field
    // This text is traced when a lookup lands on the row.
    std::u16string_view trace;
    AsfEncoding encoding;
    uint32_t field = 0;  // offset in the table; the mask of a configuration bit
    uint32_t size = 0;   // of a text; the offset of a key's length word
    AsfSet set = AsfSet::kStore;
    FixedAnswer answer = {};
};

using enum AsfEncoding;
using T = BmapiAsfTable;

// The firmware version text runs from its own offset up to kFlags, so its size is the distance
// between the two offsets.
constexpr uint32_t kFirmwareVersionSize = T::kFlags - T::kFirmwareVersion;
constexpr FixedAnswer kTrue = {vt::kBool, kVariantTrue};
constexpr FixedAnswer kFalse = {vt::kBool, kVariantFalse};
constexpr FixedAnswer kEmptyText = {vt::kBstr, 0};

// Builds a settable row with no synonym; `set` keeps its default, kStore.
constexpr AsfProperty Stored(std::u16string_view name, std::u16string_view trace,
                             AsfEncoding encoding, uint32_t field, uint32_t size = 0) {
    return {name, {}, trace, encoding, field, size};
}

// Same as Stored, except that a set is accepted and ignored.
constexpr AsfProperty ReadOnly(std::u16string_view name, std::u16string_view trace,
                               AsfEncoding encoding, uint32_t field, uint32_t size = 0) {
    return {name, {}, trace, encoding, field, size, AsfSet::kGetOnly};
}

// A kFixed row has no field or size. It is get-only unless a `set` kind is given, as for
// "Started".
constexpr AsfProperty Answer(std::u16string_view name, std::u16string_view trace,
                             FixedAnswer answer, AsfSet set = AsfSet::kGetOnly) {
    return {name, {}, trace, kFixed, 0, 0, set, answer};
}

// Both names reach the same kFourthByte field, which a set stores.
constexpr AsfProperty Rights(std::u16string_view name, std::u16string_view synonym,
                             std::u16string_view trace, uint32_t field) {
    return {name, synonym, trace, kFourthByte, field};
}

// The lookup returns the first row whose name or synonym matches. If a name appeared twice, the
// earlier row would win.
constexpr AsfProperty kAsfTableProperties[] = {
    Stored(u"EnableASF", u"BMApi - property BRCM_ASF_TABLE:EnableASF", kConfigBit,
           asf_config::kAsfEnabled),
    Stored(u"EnablePET", u"BMApi - property BRCM_ASF_TABLE:EnablePET", kConfigBit,
           asf_config::kPetEnabled),
    ReadOnly(u"ASFFirmwareVersion", u"BMApi - property BRCM_ASF_TABLE:ASFFirmwareVersion", kText,
             T::kFirmwareVersion, kFirmwareVersionSize),
    Stored(u"ASFGateWayIP", u"BMApi - property BRCM_ASF_TABLE:ASFGateWayIP", kIpv4,
           T::kGatewayAddress),
    Stored(u"ASFSourceIP", u"BMApi - property BRCM_ASF_TABLE:ASFSourceIP", kIpv4,
           T::kSourceAddress),
    Stored(u"ASFSubnetMask", u"BMApi - property BRCM_ASF_TABLE:ASFSubnetMask", kIpv4,
           T::kSubnetMask),
    Stored(u"DestinationAddress", u"BMApi - property BRCM_ASF_TABLE:DestinationAddress", kIpv4,
           T::kDestinationAddress),
    Answer(u"DestinationIsAckCapable", u"BMApi - property BRCM_ASF_TABLE:DestinationIsAckCapable",
           kTrue),
    Answer(u"DestinationType", u"BMApi - property BRCM_ASF_TABLE:DestinationType", kFalse),
    Stored(u"EnableASFWoL", u"BMApi - property BRCM_ASF_TABLE:EnableASFWoL", kConfigBit,
           asf_config::kWakeOnLanEnabled),
    Stored(u"EnableRemoteMgmt", u"BMApi - property BRCM_ASF_TABLE:EnableRemoteMgmt", kConfigBit,
           asf_config::kRemoteManagementEnabled),
    Answer(u"MessageFormat", u"BMApi - property BRCM_ASF_TABLE:MessageFormat", {vt::kI4, 0}),
    Answer(u"OtherDestinationTypeDescription",
           u"BMApi - property BRCM_ASF_TABLE:OtherDestinationTypeDescription", kEmptyText),
    Answer(u"OtherMessageFormatDescription",
           u"BMApi - property BRCM_ASF_TABLE:OtherMessageFormatDescription", kEmptyText),
    Answer(u"PresenceHeartbeatCapable", u"BMApi - property BRCM_ASF_TABLE:PresenceHeartbeatCapable",
           kTrue),
    Answer(u"RetryCount", u"BMApi - property BRCM_ASF_TABLE:RetryCount", {vt::kI4, 3}),
    ReadOnly(u"SMBusAddress", u"BMApi - property BRCM_ASF_TABLE:SMBusAddress", kByteAsText,
             T::kSmbusAddress),
    Answer(u"Started", u"BMApi - property BRCM_ASF_TABLE:Started", kTrue, AsfSet::kAnswerTrue),
    Stored(u"SNMPCommunityName", u"BMApi - property BRCM_ASF_TABLE:SNMPCommunityName",
           kCommunityName, T::kCommunityName, T::kTextSize),
    Stored(u"EnableHeartBeat", u"BMApi - property BRCM_ASF_TABLE:EnableHeartBeat", kConfigBit,
           asf_config::kHeartbeatEnabled),
    Stored(u"HeartBeatTimeValue", u"BMApi - property BRCM_ASF_TABLE:HeartBeatTimeValue",
           kU16BigEndian, T::kHeartbeatTime),
    Stored(u"PetRetransmit", u"BMApi - property BRCM_ASF_TABLE:PetRetransmit", kByte,
           T::kPetRetransmit),
    Stored(u"SecureRMCP", u"BMApi - property BRCM_ASF_TABLE:SecureRMCP", kConfigBit,
           asf_config::kSecureRmcp),
    Stored(u"EnableASF1Compatibility", u"BMApi - property BRCM_ASF_TABLE:EnableASF1Compatibility",
           kConfigBitInverted, asf_config::kAsf1CompatibilityOff),
    Stored(u"SecureSessionTimeout", u"BMApi - property BRCM_ASF_TABLE:SecureSessionTimeout",
           kFourthByte, T::kSecureSessionTimeout),
    Stored(u"AdminKey", u"BMApi - property 1", kKey, T::kAdminKey, T::kAdminKeyLength),
    Stored(u"OperatorKey", u"BMApi - property 2", kKey, T::kOperatorKey, T::kOperatorKeyLength),
    Stored(u"GenerationKey", u"BMApi - property 3", kKey, T::kGenerationKey,
           T::kGenerationKeyLength),
    Rights(u"OperatorRights", u"RemoteFunction", u"BMApi - property 4", T::kOperatorRights),
    Rights(u"AdminRights", u"RemoteFunctionSecured", u"BMApi - property 5", T::kAdminRights),
    Stored(u"DelayedPollTimeValue", u"BMApi - property 6", kByte, T::kDelayedPollTime),
    Stored(u"LegacyPollTimeValue", u"BMApi - property 7", kByte, T::kLegacyPollTime),
};

// Example: the prefix followed by "RemoteFunction" has the prefix removed, then matches the
// synonym of the "OperatorRights" row. Names are compared exactly, so case matters.
const AsfProperty* FindAsfProperty(std::u16string_view name) {
    if (!name.starts_with(kAsfPropertyPrefix)) {
        return nullptr;
    }
    name.remove_prefix(kAsfPropertyPrefix.size());
    for (const AsfProperty& row : kAsfTableProperties) {
        // The synonym is compared only when it is non-empty. Without this, a name that was just
        // the prefix would match the empty synonym of the first row that has none.
        if (name == row.name || (!row.synonym.empty() && name == row.synonym)) {
            return &row;
        }
    }
    return nullptr;
}

// Every encoding not listed maps to kText. Only kCommunityName and kKey among them are ever
// stored.
FieldType TypeOf(AsfEncoding encoding) {
    switch (encoding) {
        case kConfigBit:
        case kConfigBitInverted:
            return FieldType::kBoolean;
        case kByte:
            return FieldType::kU8;
        case kU16BigEndian:
            return FieldType::kU16;
        case kFourthByte:
            return FieldType::kU32;
        case kIpv4:
            return FieldType::kAddress;
        default:
            return FieldType::kText;
    }
}

Variant Fixed(FixedAnswer answer) {
    return answer.type == vt::kBstr ? Variant::Bstr(u"")
                                    : Variant::Integer(answer.type, answer.number);
}

// Each case reads from the table's bytes at `row.field`, except the configuration bits, which test
// the mask against guiConfig().
Variant Read(const AsfProperty& row, const BmapiAsfTable& table) {
    ByteReader reader = table.reader();
    switch (row.encoding) {
        case kConfigBit:
            // The boolean is true if any bit of the mask is set in the configuration word.
            return Variant::Bool((table.guiConfig() & row.field) != 0);
        case kConfigBitInverted:
            // For example, "EnableASF1Compatibility" reads true while the kAsf1CompatibilityOff
            // bit is clear.
            return Variant::Bool((table.guiConfig() & row.field) == 0);
        case kIpv4:
            return Variant::Bstr(Ipv4Text(reader.Span(row.field, 4)));
        case kText:
        case kCommunityName:
            return Variant::Bstr(FieldText(reader.Span(row.field, row.size)));
        case kKey:
            // Always kKeySize bytes are read. The stored length word is not consulted, so the text
            // stops at the first NUL.
            return Variant::Bstr(FieldText(reader.Span(row.field, kKeySize)));
        case kByte:
            return NumberValue(FieldType::kU8, reader.U8(row.field));
        case kByteAsText:
            // Example: a byte of 0x42 is answered as the text "66".
            return Variant::Bstr(Format(u"%d", reader.U8(row.field)));
        case kU16BigEndian:
            return NumberValue(FieldType::kU16, reader.U16Be(row.field));
        case kFourthByte:
            return NumberValue(FieldType::kU32, reader.U32Le(row.field) >> 24);
        case kFixed:
            return Fixed(row.answer);
    }
    // This is reached only for a value outside the enum; it gives an empty Variant.
    return Variant();
}

// The whole field is zeroed first, then at most `size` bytes are copied. Example: with size 4,
// "abcdef" becomes "abcd" with no NUL. A shorter text keeps zero padding after it.
void FillText(BmapiAsfTable& table, uint32_t offset, uint32_t size, const std::string& text) {
    std::span<uint8_t> field = table.writer().Span(offset, size);
    std::fill(field.begin(), field.end(), 0);
    std::copy_n(text.begin(), std::min<size_t>(text.size(), size), field.begin());
}

void Store(const AsfProperty& row, BmapiAsfTable& table, const FieldValue& value) {
    ByteWriter writer = table.writer();
    switch (row.encoding) {
        case kConfigBit:
        case kConfigBitInverted: {
            // `set` tells whether the bit ends up on. For kConfigBit a true value sets it. For
            // kConfigBitInverted, true gives (true == false), so the bit is cleared.
            bool set = value.boolean == (row.encoding == kConfigBit);
            uint32_t word = table.guiConfig();
            // The word is read, changed and written back, so the other configuration bits keep
            // their values.
            writer.U32Le(T::kGuiConfig, set ? word | row.field : word & ~row.field);
            break;
        }
        case kIpv4:
            writer.Bytes(row.field, value.address);
            break;
        case kCommunityName:
            FillText(table, row.field, row.size, value.text);
            break;
        case kKey: {
            // The key is cut by CutKey, written zero-padded into kKeySize bytes, and its length
            // goes into the word at `row.size`.
            std::string key = CutKey(value.text);
            FillText(table, row.field, kKeySize, key);
            writer.U32Le(row.size, static_cast<uint32_t>(key.size()));
            break;
        }
        case kByte:
            // Only the low 8 bits of the number are kept.
            writer.U8(row.field, static_cast<uint8_t>(value.number));
            break;
        case kU16BigEndian:
            // Only the low 16 bits are kept, written big-endian.
            writer.U16Be(row.field, static_cast<uint16_t>(value.number));
            break;
        case kFourthByte:
            // Example: 5 is written as 0x05000000 little-endian, so the byte at field+3 holds 5,
            // and Read shifts it back by 24. Bits of the number above the low 8 are lost.
            writer.U32Le(row.field, value.number << 24);
            break;
        // Every row with these encodings is built by ReadOnly or Answer, so Access never calls
        // Store for them.
        case kText:
        case kByteAsText:
        case kFixed:
            break;  // only read
    }
}

// The table's convention (broadcom/property_values.h); false when a set's value does not
// convert.
bool Access(const AsfProperty& row, BmapiAsfTable& table, PropertyRecord& property, bool get) {
    // A get reads from the table whatever the row's set kind is.
    if (get) {
        property.value = Read(row, table);
        return true;
    }
    // For "Started" a set replaces the caller's value with true and leaves the table untouched.
    if (row.set == AsfSet::kAnswerTrue) {
        property.value = Variant::Bool(true);
    }
    if (row.set != AsfSet::kStore) {
        return true;
    }
    std::optional<FieldValue> value = ToFieldValue(property.value, TypeOf(row.encoding));
    // A value that does not convert fails the set. So does a key that FitsWhole rejects for
    // kKeySize, which fails instead of being cut.
    if (!value || (row.encoding == kKey && !FitsWhole(value->text, kKeySize))) {
        return false;
    }
    // The old value is read before Store overwrites it. Keys report I4 0 instead of their old
    // content.
    property.previousValue = row.encoding == kKey ? Variant::I4(0) : Read(row, table);
    Store(row, table, *value);
    return true;
}

}  // namespace

bool BMApi::AccessAsfProperty(PropertyRecord& property, bool get) {
    const std::u16string& name = property.wmiPropName;
    Trace(kTraceProgress, u"BMApi - property %s", name);
    try {
        // A handle of 0 means no ASF adapter has been found yet. The search runs on the first call
        // and fills the handle, `nicInfo_` and `asfTable_`; if it fails, every call returns false.
        if (adapterHandle_ == 0 &&
            FindAsfAdapter(&adapterHandle_, &nicInfo_, &asfTable_) != bmapi_status::kSuccess) {
            return false;
        }
        BmapiAsfTable& table = ChangeAsfTable();
        // A name without a matching row still returns true, with the property left unchanged.
        if (const AsfProperty* row = FindAsfProperty(name)) {
            Trace(kTraceProgress, row->trace);
            if (!Access(*row, table, property, get)) {
                Trace(
                    kTraceFailure,
                    u"BMApi - property %s: a value of type %d does not convert to the field's type",
                    name, property.value.type());
                return false;
            }
        }
        Trace(kTraceProgress, u"BMApi - property leave");
        return true;
    } catch (...) {
        Trace(kTraceFailure, u"BMApi - exception");
        return false;
    }
}

}  // namespace orbhelm
