/*
 * Holds a copy of the raw SMBIOS table, filled either by Load from the SMBiosData byte array of a
 * WMI instance or by the constructor, and answers field reads by walking that table. Each getter
 * calls Find afresh to locate the first structure of the requested type. It then checks the field
 * against that structure's formatted area before reading.
 */
#include "support/smbios.h"

#include <exception>

#include "common/bytes.h"
#include "support/trace.h"
#include "support/wmi_connection.h"

namespace orbhelm {

bool SmBios::Load() {
    try {
        const char16_t* failure = nullptr;
        WmiConnection wmi;
        if (!wmi.Connect(u"root\\WMI")) {
            failure = u"Failed to connect to namespace";
        } else if (!wmi.SelectInstanceByKey(u"MSSmBios_RawSMBiosTables", u"InstanceName",
                                            u"SMBiosData")) {
            failure = u"Failed to get instance";
        } else {
            Variant table = wmi.GetProperty(u"SMBiosData");
            if (table.type() != (vt::kArray | vt::kUi1)) {
                failure = u"Unexpected type of SMBiosData";
            } else {
                uint32_t length = WmiConnection::GetArrayCount(table);
                Trace(kTraceProgress, u"SMBIOS length = %d", length);
                // The old table is replaced only once the property has the expected type. Any
                // failure returns false and leaves data_ as it was.
                data_.clear();
                data_.reserve(length);
                for (const Variant& byte : table.elements()) {
                    data_.push_back(static_cast<uint8_t>(byte.integer()));
                }
            }
        }
        if (failure != nullptr) {
            Trace(kTraceProgress, u"SmBios::Load: %s", failure);
            return false;
        }
        return true;
    } catch (...) {
        Trace(kTraceFailure, u"SmBios::Load: Unexpected exception occured");
        return false;
    }
}

// Structure by structure: past the formatted area, then past the two zero bytes that end the
// string set. A structure that runs past the table ends the search.
std::optional<SmBios::Structure> SmBios::Find(uint8_t type) const {
    ByteReader table(data_);
    size_t offset = 0;
    while (offset < data_.size()) {
        // Both the type byte and the length byte must lie inside the table.
        if (!table.Has(offset, 2)) {
            return std::nullopt;
        }
        size_t formattedLength = table.U8(offset + 1);
        // The length counts from the structure's start, so the strings begin at offset + length.
        // With length 4 and zero bytes at offsets 4 and 5, scan stops at 4, stringsEnd is 5 and
        // the next structure starts at 6.
        size_t scan = offset + formattedLength;
        while (scan + 1 < data_.size() && (data_[scan] != 0 || data_[scan + 1] != 0)) {
            ++scan;
        }
        // With no double zero before the end the structure is incomplete, and no later structure
        // can be reached.
        if (scan + 1 >= data_.size()) {
            return std::nullopt;
        }
        if (table.U8(offset) == type) {
            return Structure{offset, formattedLength, scan + 1};
        }
        offset = scan + 2;
    }
    return std::nullopt;
}

const uint8_t* SmBios::FindStructure(uint8_t type) const {
    std::optional<Structure> structure = Find(type);
    return structure ? data_.data() + structure->start : nullptr;
}

bool SmBios::GetByte(uint8_t type, uint32_t offset, uint8_t& value) const {
    std::optional<Structure> structure = Find(type);
    if (!structure || offset >= structure->formattedLength) {
        return false;
    }
    value = ByteReader(data_).U8(structure->start + offset);
    return true;
}

bool SmBios::GetDword(uint8_t type, uint32_t offset, uint32_t& value) const {
    std::optional<Structure> structure = Find(type);
    // Widened to 64 bits so an offset near 2^32 cannot wrap: in 32 bits, 0xFFFFFFFE + 4 would
    // become 2.
    if (!structure || uint64_t{offset} + 4 > structure->formattedLength) {
        return false;
    }
    value = ByteReader(data_).U32Le(structure->start + offset);
    return true;
}

bool SmBios::GetString(uint8_t type, uint32_t offset, std::string_view& text) const {
    std::optional<Structure> structure = Find(type);
    if (!structure || offset >= structure->formattedLength) {
        return false;
    }
    uint8_t number = ByteReader(data_).U8(structure->start + offset);
    // String number 0 means the field names no string.
    if (number == 0) {
        return false;
    }
    // Strings lie between the formatted area and the extra zero byte; an empty set is the
    // two zero bytes alone.
    size_t position = structure->start + structure->formattedLength;
    // For the bytes A B 0 C D 0 0, number 2 skips "AB" and returns "CD", while number 3 reaches
    // stringsEnd and fails. The inner loop always stops, since the byte before stringsEnd is zero.
    for (size_t i = 1; position < structure->stringsEnd; ++i) {
        size_t end = position;
        while (data_[end] != 0) {
            ++end;
        }
        if (end == position) {
            return false;  // the empty set
        }
        if (i == number) {
            // The view points into data_, so it lasts only as long as this reader and its current
            // table.
            text = std::string_view(reinterpret_cast<const char*>(data_.data()) + position,
                                    end - position);
            return true;
        }
        position = end + 1;
    }
    return false;
}

}  // namespace orbhelm
