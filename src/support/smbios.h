// The SMBIOS structure table of the PC, read once through WMI (root\WMI,
// MSSmBios_RawSMBiosTables), and single fields of its structures. A structure is a type byte,
// the length of its formatted area, the formatted area, then a set of zero-terminated
// single-byte strings ended by one more zero byte; string fields hold a string number counted
// from 1. Reads never go past the table: a structure, field or string that does not lie wholly
// inside it, or a field beyond the structure's formatted area, counts as not found.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace orbhelm {

class SmBios {
public:
    SmBios() = default;
    // A reader over a table already read.
    explicit SmBios(std::vector<uint8_t> table) : data_(std::move(table)) {}

    // Reads the table through WMI; false, with the reason traced, when it cannot.
    bool Load();

    // The first structure of the type, or null.
    const uint8_t* FindStructure(uint8_t type) const;
    // Fields of the first structure of the type, at an offset from its start; multi-byte
    // fields are little-endian. False leaves `value` untouched.
    bool GetByte(uint8_t type, uint32_t offset, uint8_t& value) const;
    bool GetDword(uint8_t type, uint32_t offset, uint32_t& value) const;
    // The string whose number the byte at the offset holds; valid while the reader lives.
    bool GetString(uint8_t type, uint32_t offset, std::string_view& text) const;

    uint32_t length() const { return static_cast<uint32_t>(data_.size()); }

private:
    struct Structure {
        size_t start;
        size_t formattedLength;
        size_t stringsEnd;  // the extra zero byte that ends the string set
    };

    std::optional<Structure> Find(uint8_t type) const;

    std::vector<uint8_t> data_;
};

}  // namespace orbhelm
