/*
 * Defines the layout of each DASH record: the record's name, type, structure size and written data
 * length, plus a field table giving each field's tag, offset in the structure image, size, kind
 * and default. DashRecord holds one zero-initialised structure image per record. Construction
 * fills the image from the field defaults, then from the layout's instance defaults. Overlay
 * copies tagged values from record data onto a copy of the image and commits it only if the tag
 * list parses. Serialize writes every field back under its tag in table order. Accessors look
 * fields up by name with a linear scan and check the field's kind, throwing on mismatch.
 */
#include "broadcom/dash_records.h"

#include <algorithm>
#include <stdexcept>

#include "broadcom/config_blob.h"
#include "common/bytes.h"
#include "common/format.h"
#include "common/text.h"

namespace orbhelm {

namespace {

using enum FieldKind;

// Helpers that fill a DashField with its kind so the tables stay one line per field; Bytes fields
// carry no default and stay zero.
constexpr DashField Number(std::string_view name, uint8_t tag, uint16_t offset, uint16_t size,
                           uint32_t defaultValue = 0) {
    return {name, tag, offset, size, kNumber, defaultValue};
}

constexpr DashField Text(std::string_view name, uint8_t tag, uint16_t offset, uint16_t size,
                         std::string_view defaultText = {}) {
    return {name, tag, offset, size, kText, 0, defaultText};
}

constexpr DashField Bytes(std::string_view name, uint8_t tag, uint16_t offset, uint16_t size) {
    return {name, tag, offset, size, kBytes};
}

// Fields whose meaning is not known are named after their tag and carried unchanged.
constexpr DashField kManagementFields[] = {
    Number("flags", 1, 0, 4, 0xFF0000A3),
    Number("rmcpPort", 2, 4, 2, 623),
    Number("secureRmcpPort", 3, 6, 2, 664),
    Number("tag11", 11, 8, 1),
    Number("rmcpPort2", 4, 10, 2, 623),
    Number("secureRmcpPort2", 5, 12, 2, 664),
    Number("httpTimeout", 10, 14, 2, 30),
    Text("serviceName", 6, 16, 101, "Broadcom Management Service"),
    Text("serviceDescription", 7, 117, 101, "Broadcom Management Service"),
    Text("manufacturer", 8, 218, 65, "Broadcom Corporation"),
    Number("tag9", 9, 283, 1),
    Text("tag12", 12, 284, 65),
    Text("tag13", 13, 349, 65),
    Text("tag14", 14, 414, 256),
    Text("systemName", 15, 670, 65, "Managed System"),
    Text("orgPrefix", 16, 735, 9, "BRCM"),
};

// The offsets are contiguous: flags 0–3, destination 4–68, retransmit 69, heartbeat 70–71 and
// community 72–91. That gives exactly the 92-byte structure size of kPetRecord.
constexpr DashField kPetFields[] = {
    Number("flags", 1, 0, 4, 3),
    Text("alertDestination", 6, 4, 65),
    Number("retransmitCount", 3, 69, 1, 10),
    Number("heartbeatTime", 4, 70, 2, 60),
    Text("communityName", 5, 72, 20, "public"),
};

// Six 4-byte fields, from 0 to 23, fill the 24-byte IPv4 structure. The three address fields are
// raw bytes with no defaults.
constexpr DashField kIpv4Fields[] = {
    Number("tag1", 1, 0, 4, 4), Bytes("sourceAddress", 2, 4, 4), Bytes("subnetMask", 3, 8, 4),
    Bytes("gateway", 4, 12, 4), Number("tag5", 5, 16, 4),        Number("tag6", 6, 20, 4),
};

// Each key's 4-byte length word directly precedes its 20-byte key; the last field ends at 88, the
// RSP structure size.
constexpr DashField kRspFields[] = {
    Number("generationKeyLength", 2, 0, 4),     Bytes("generationKey", 3, 4, 20),
    Number("operatorKeyLength", 4, 24, 4),      Bytes("operatorKey", 5, 28, 20),
    Number("administratorKeyLength", 7, 48, 4), Bytes("administratorKey", 8, 52, 20),
    Number("operatorRights", 6, 72, 4),         Number("administratorRights", 9, 76, 4, 15),
    Number("sessionTimeout", 10, 80, 4, 300),   Number("tag1", 1, 84, 4),
};

// The fields end at byte 13 of the 16-byte structure, so the last three bytes stay zero and are
// never serialized.
constexpr DashField kSmBusFields[] = {
    Number("tag1", 1, 0, 4),
    Number("tag2", 2, 4, 1),
    Number("smbusAddress", 3, 5, 1),
    Number("tag4", 4, 6, 1, 15),
    Number("tag5", 5, 7, 1, 50),
    Number("tag6", 6, 8, 1, 25),
    Number("tag7", 7, 9, 1),
    Number("legacyPollTime", 8, 10, 1, 4),
    Number("delayedPollTime", 9, 11, 1),
    Number("tag16", 16, 12, 1),
};

// tag4 ends at 151, so byte 151 is padding; accountNumber ends at 157 of the 160-byte structure.
constexpr DashField kUserAccountFields[] = {
    Number("flags", 1, 0, 4), Text("userName", 2, 4, 17),      Text("password", 3, 21, 65),
    Text("tag4", 4, 86, 65),  Number("roleNumber", 5, 152, 4), Number("accountNumber", 6, 156, 1),
};

constexpr DashField kRoleFields[] = {
    Number("flags", 1, 0, 4), Text("displayName", 2, 4, 65),   Text("roleId", 3, 69, 65),
    Text("tag4", 4, 134, 32), Number("roleNumber", 5, 166, 1),
};

// The tags are unnamed; the data length is 0 in kRecord50, so this record can be overlaid but not
// serialized.
constexpr DashField kRecord50Fields[] = {
    Number("tag1", 1, 0, 4, 4), Bytes("tag2", 2, 4, 16),  Number("tag3", 3, 20, 1),
    Bytes("tag4", 4, 21, 16),   Bytes("tag5", 5, 37, 16), Bytes("tag6", 6, 53, 16),
};

// Only instance 0 gets 387 in tag1. tag2 gets the instance's low byte, masked so SetNumber's
// 1-byte check cannot throw.
void SmBusDefaults(DashRecord& record, uint32_t instance) {
    record.SetNumber("tag1", instance == 0 ? 387 : 0);
    record.SetNumber("tag2", instance & 0xFF);
}

// Instances 0 and 1 are named and flagged enabled but offline, so IsAccountInUse is false for
// them. They take role numbers 1 and 2. Every instance gets accountNumber instance+1, so instance
// 31 gets 32.
void UserAccountDefaults(DashRecord& record, uint32_t instance) {
    static constexpr const char* kNames[] = {"Administrator", "Operator"};
    if (instance < 2) {
        record.SetNumber("flags", account_flags::kEnabled | account_flags::kOffline);
        record.SetText("userName", kNames[instance]);
        record.SetNumber(kRoleNumberField, instance + 1);
    }
    record.SetNumber("accountNumber", (instance + 1) & 0xFF);
}

// Only instance 0 carries the administrator role flag. The first three instances take fixed names,
// and later ones are generated, for example instance 3 becomes "Role 4" and "BRCM:Role4".
// roleNumber is instance+1, masked to the 1-byte field.
void RoleDefaults(DashRecord& record, uint32_t instance) {
    struct Names {
        const char* display;
        const char* id;
    };
    static constexpr Names kNames[] = {{"Administrator Role", "BRCM:Administrator"},
                                       {"Operator Role", "BRCM:Operator"},
                                       {"Read Only Role", "BRCM:ReadOnly"}};
    if (instance == 0) {
        record.SetNumber(kFlagsField, role_flags::kAdministrator);
    }
    if (instance < 3) {
        record.SetText("displayName", kNames[instance].display);
        record.SetText("roleId", kNames[instance].id);
    } else {
        // SetText keeps at most 64 bytes of the UTF-8 text here, since the field is 65 bytes.
        record.SetText("displayName", ToUtf8(Format(u"Role %u", instance + 1)));
        record.SetText("roleId", ToUtf8(Format(u"BRCM:Role%u", instance + 1)));
    }
    record.SetNumber(kRoleNumberField, (instance + 1) & 0xFF);
}

}  // namespace

// Each layout gives name, record type, structure size, data length, field table and optional
// instance defaults. A data length of 0 (record50, role) marks a record Serialize refuses with
// std::logic_error.
const DashRecordLayout kManagementRecord = {"management", record_type::kManagement, 744, 774,
                                            kManagementFields};
const DashRecordLayout kIpv4Record = {"ipv4", record_type::kIpv4, 24, 36, kIpv4Fields};
const DashRecordLayout kRecord50 = {"record50", record_type::kRecord50, 72, 0, kRecord50Fields};
const DashRecordLayout kPetRecord = {"pet", record_type::kPet, 92, 102, kPetFields};
const DashRecordLayout kRspRecord = {"rsp", record_type::kRsp, 88, 108, kRspFields};
const DashRecordLayout kSmBusRecord = {"smbus", record_type::kSmBus, 16,
                                       36,      kSmBusFields,        SmBusDefaults};
const DashRecordLayout kUserAccountRecord = {
    "userAccount", record_type::kUserAccount, 160, 172, kUserAccountFields, UserAccountDefaults};
const DashRecordLayout kRoleRecord = {"role", record_type::kRole, 168,
                                      0,      kRoleFields,        RoleDefaults};

// The image is sized to the layout's structure size before defaults are applied, so every field
// offset below it is addressable.
DashRecord::DashRecord(const DashRecordLayout& layout, int32_t instance)
    : layout_(&layout), image_(layout.structureSize) {
    SetDefaults(instance);
}

// Zeroing first leaves padding and Bytes fields at zero. Field defaults are written next, and the
// instance hook runs last so it overrides them. A negative instance is treated as 0.
void DashRecord::SetDefaults(int32_t instance) {
    std::fill(image_.begin(), image_.end(), 0);
    for (const DashField& field : layout_->fields) {
        if (field.kind == kNumber) {
            SetNumber(field.name, field.defaultNumber);
        } else if (field.kind == kText) {
            SetText(field.name, field.defaultText);
        }
    }
    if (layout_->instanceDefaults != nullptr) {
        layout_->instanceDefaults(*this, instance < 0 ? 0 : static_cast<uint32_t>(instance));
    }
}

// Linear scan by exact name; an unknown name throws std::invalid_argument naming the record.
const DashField& DashRecord::Field(std::string_view name) const {
    for (const DashField& field : layout_->fields) {
        if (field.name == name) {
            return field;
        }
    }
    throw std::invalid_argument("no field " + std::string(name) + " in the " +
                                std::string(layout_->name) + " record");
}

// Guards every typed accessor, so, for example, asking Number of a text field throws instead of
// reading text bytes as a number.
const DashField& DashRecord::FieldOf(std::string_view name, FieldKind kind) const {
    const DashField& field = Field(name);
    if (field.kind != kind) {
        throw std::invalid_argument("field " + std::string(name) + " is of another kind");
    }
    return field;
}

// Sizes 1 and 2 read that many little-endian bytes; any other size reads 4.
uint32_t DashRecord::Number(std::string_view name) const {
    const DashField& field = FieldOf(name, kNumber);
    ByteReader reader(image_);
    switch (field.size) {
        case 1:
            return reader.U8(field.offset);
        case 2:
            return reader.U16Le(field.offset);
        default:
            return reader.U32Le(field.offset);
    }
}

void DashRecord::SetNumber(std::string_view name, uint32_t value) {
    const DashField& field = FieldOf(name, kNumber);
    // For example, 256 into a 1-byte field gives 256 >> 8 = 1, so it throws. 4-byte fields skip
    // the check, since any uint32_t fits.
    if (field.size < 4 && value >> (8 * field.size) != 0) {
        throw std::out_of_range("value too large for field " + std::string(name));
    }
    ByteWriter writer(image_);
    // Writes the low byte first, so 0x0102 in a 2-byte field becomes bytes 02 01.
    for (uint16_t i = 0; i < field.size; ++i) {
        writer.U8(field.offset + i, static_cast<uint8_t>(value >> (8 * i)));
    }
}

std::string DashRecord::Text(std::string_view name) const {
    const DashField& field = FieldOf(name, kText);
    // Reads at most size-1 bytes, so the last byte, kept zero by SetText and Overlay, is never
    // part of the text.
    return ByteReader(image_).Text(field.offset, field.size - 1u);
}

void DashRecord::SetText(std::string_view name, std::string_view text) {
    const DashField& field = FieldOf(name, kText);
    std::span<uint8_t> target = ByteWriter(image_).Span(field.offset, field.size);
    std::fill(target.begin(), target.end(), 0);
    // For example, "Administrator" (13 bytes) fits the 17-byte userName, while a 20-byte name
    // would be cut to 16.
    size_t count = std::min<size_t>(text.size(), field.size - 1u);
    std::copy_n(text.begin(), count, target.begin());
}

std::vector<uint8_t> DashRecord::Bytes(std::string_view name) const {
    const DashField& field = FieldOf(name, kBytes);
    std::span<const uint8_t> bytes = ByteReader(image_).Span(field.offset, field.size);
    return {bytes.begin(), bytes.end()};
}

void DashRecord::SetBytes(std::string_view name, std::span<const uint8_t> bytes) {
    const DashField& field = FieldOf(name, kBytes);
    std::span<uint8_t> target = ByteWriter(image_).Span(field.offset, field.size);
    std::fill(target.begin(), target.end(), 0);
    // A shorter input leaves the field's tail zero; a longer one is cut at the field size.
    std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), field.size), target.begin());
}

// Works on a copy of the image, so a kBadField result leaves the record untouched. A missing tag
// or an over-long value skips only that field. For example, a 1-byte value for the 2-byte
// httpTimeout field becomes the low byte, with the high byte zero.
BlobResult DashRecord::Overlay(std::span<const uint8_t> data) {
    std::vector<uint8_t> image = image_;
    for (const DashField& field : layout_->fields) {
        std::span<const uint8_t> value;
        BlobResult found = FindTag(data, field.tag, value);
        if (found == blob_result::kBadField) {
            return found;
        }
        if (found != blob_result::kOk || value.size() > field.size) {
            continue;
        }
        std::span<uint8_t> target = ByteWriter(image).Span(field.offset, field.size);
        std::fill(target.begin(), target.end(), 0);
        size_t count =
            field.kind == kText ? std::min<size_t>(value.size(), field.size - 1u) : value.size();
        std::copy_n(value.begin(), count, target.begin());
    }
    image_ = std::move(image);
    return blob_result::kOk;
}

// Zero-fills data to the layout's data length, then writes each field in table order. Text fields
// use their written length, so the 20-byte communityName is written as 19 bytes. The first failing
// WriteTag result is returned, with data already partly written.
BlobResult DashRecord::Serialize(std::vector<uint8_t>& data) const {
    if (layout_->dataLength == 0) {
        throw std::logic_error("the " + std::string(layout_->name) + " record is only read");
    }
    data.assign(layout_->dataLength, 0);
    ByteReader reader(image_);
    for (const DashField& field : layout_->fields) {
        if (BlobResult result =
                WriteTag(data, field.tag, reader.Span(field.offset, field.writtenLength()));
            result != blob_result::kOk) {
            return result;
        }
    }
    return blob_result::kOk;
}

}  // namespace orbhelm
