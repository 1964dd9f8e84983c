// Builds SMBIOS structure tables for tests: structures from their formatted bytes and
// strings, and deliberately broken ones (a length byte that lies, a table cut short).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orbhelm::test {

class SmbiosTable {
public:
    // A structure: type, length, handle, then `fields` (the formatted bytes after the 4-byte
    // header) and the string set; without strings the set is the two zero bytes.
    SmbiosTable& Add(uint8_t type, std::vector<uint8_t> fields = {},
                     std::vector<std::string> strings = {}) {
        return AddWithLength(type, static_cast<uint8_t>(4 + fields.size()), fields, strings);
    }

    // The same with a length byte of the caller's choosing.
    SmbiosTable& AddWithLength(uint8_t type, uint8_t length, const std::vector<uint8_t>& fields,
                               const std::vector<std::string>& strings) {
        bytes_.insert(bytes_.end(), {type, length, static_cast<uint8_t>(handle_),
                                     static_cast<uint8_t>(handle_ >> 8)});
        ++handle_;
        bytes_.insert(bytes_.end(), fields.begin(), fields.end());
        for (const std::string& text : strings) {
            bytes_.insert(bytes_.end(), text.begin(), text.end());
            bytes_.push_back(0);
        }
        bytes_.push_back(0);
        if (strings.empty()) {
            bytes_.push_back(0);
        }
        return *this;
    }

    SmbiosTable& End() { return Add(127); }

    // Raw bytes as they are.
    SmbiosTable& Raw(const std::vector<uint8_t>& bytes) {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return *this;
    }

    std::vector<uint8_t> Bytes() const { return bytes_; }
    // The table without its last `count` bytes.
    std::vector<uint8_t> Truncated(size_t count) const {
        return std::vector<uint8_t>(bytes_.begin(), bytes_.end() - static_cast<long>(count));
    }

private:
    std::vector<uint8_t> bytes_;
    uint16_t handle_ = 0;
};

}  // namespace orbhelm::test
