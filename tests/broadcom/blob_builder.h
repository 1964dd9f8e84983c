// Configuration blobs written by hand for the codec's tests: headers, checksums (zlib's) and
// tagged fields laid out independently of the code under test.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "broadcom/config_blob.h"

namespace orbhelm::test {

struct Tag {
    uint8_t tag;
    std::vector<uint8_t> value;
};

inline std::vector<uint8_t> U32Value(uint32_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

// `text` padded with zeros to `length` bytes.
inline std::vector<uint8_t> TextValue(std::string_view text, size_t length) {
    std::vector<uint8_t> value(text.begin(), text.end());
    value.resize(length, 0);
    return value;
}

// Tagged fields one after another, then zeros up to `dataLength` (0: no padding).
inline std::vector<uint8_t> TagList(const std::vector<Tag>& tags, size_t dataLength = 0) {
    std::vector<uint8_t> data;
    for (const Tag& tag : tags) {
        data.push_back(tag.tag);
        data.push_back(static_cast<uint8_t>(tag.value.size()));
        data.insert(data.end(), tag.value.begin(), tag.value.end());
    }
    if (data.size() < dataLength) {
        data.resize(dataLength, 0);
    }
    return data;
}

struct RawRecord {
    uint8_t type;
    std::vector<uint8_t> data;
    uint8_t flags = record_flags::kWrittenHere;
    uint32_t allocatedSize = 0;  // 0: the data length rounded up to 16
    bool badChecksum = false;
};

class BlobBuilder {
public:
    BlobBuilder& Add(const RawRecord& record) {
        uint32_t length = static_cast<uint32_t>(record.data.size());
        uint32_t allocated =
            record.allocatedSize != 0 ? record.allocatedSize : (length + 15) / 16 * 16;
        uint32_t checksum = static_cast<uint32_t>(crc32(0, record.data.data(), length));
        if (record.badChecksum) {
            checksum ^= 1;
        }
        bytes_.push_back(record.type);
        bytes_.push_back(record.flags);
        bytes_.push_back(0);
        bytes_.push_back(0);
        for (uint32_t word : {allocated, length, checksum}) {
            std::vector<uint8_t> le = U32Value(word);
            bytes_.insert(bytes_.end(), le.begin(), le.end());
        }
        bytes_.insert(bytes_.end(), record.data.begin(), record.data.end());
        bytes_.resize(bytes_.size() + allocated - length, 0);
        return *this;
    }
    BlobBuilder& Free(uint32_t allocatedSize) {
        return Add({record_type::kFree, std::vector<uint8_t>(), 0, allocatedSize});
    }

    // The records, then 0xFF up to the capacity (at least one end marker byte).
    std::vector<uint8_t> Bytes(size_t capacity = 0) const {
        std::vector<uint8_t> bytes = bytes_;
        bytes.resize(std::max(capacity, bytes.size() + 1), 0xFF);
        return bytes;
    }

    // A blob as the helper holds it after reading these bytes: all of them in use.
    ConfigBlob Blob(size_t capacity = 0) const { return BlobOf(Bytes(capacity)); }

    static ConfigBlob BlobOf(const std::vector<uint8_t>& bytes) {
        ConfigBlob blob(static_cast<uint32_t>(bytes.size()));
        std::copy(bytes.begin(), bytes.end(), blob.buffer().begin());
        return blob;
    }

private:
    std::vector<uint8_t> bytes_;
};

inline std::vector<uint8_t> UsedBytes(const ConfigBlob& blob) {
    return {blob.used().begin(), blob.used().end()};
}

}  // namespace orbhelm::test
