// Little- and big-endian numbers at fixed offsets of a byte buffer. Records of firmware,
// drivers and vendor libraries are byte layouts with named offsets; they are read and written
// through these, never through casts of packed structures. An access outside the buffer
// throws std::out_of_range: callers check the length of what they received first (`Has`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orbhelm {

class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> data) : data_(data) {}

    size_t size() const { return data_.size(); }
    // True when `count` bytes from `offset` lie inside the buffer (no overflow).
    bool Has(size_t offset, size_t count) const {
        return offset <= data_.size() && count <= data_.size() - offset;
    }

    uint8_t U8(size_t offset) const { return Span(offset, 1)[0]; }
    uint16_t U16Le(size_t offset) const { return static_cast<uint16_t>(Le(offset, 2)); }
    uint32_t U32Le(size_t offset) const { return static_cast<uint32_t>(Le(offset, 4)); }
    uint64_t U64Le(size_t offset) const { return Le(offset, 8); }
    uint16_t U16Be(size_t offset) const { return static_cast<uint16_t>(Be(offset, 2)); }
    uint32_t U32Be(size_t offset) const { return static_cast<uint32_t>(Be(offset, 4)); }

    std::span<const uint8_t> Span(size_t offset, size_t count) const;
    // Single-byte text of a fixed field: up to its first NUL or the end of the field.
    std::string Text(size_t offset, size_t fieldSize) const;

private:
    uint64_t Le(size_t offset, size_t count) const;
    uint64_t Be(size_t offset, size_t count) const;

    std::span<const uint8_t> data_;
};

class ByteWriter {
public:
    explicit ByteWriter(std::span<uint8_t> data) : data_(data) {}

    size_t size() const { return data_.size(); }
    bool Has(size_t offset, size_t count) const {
        return offset <= data_.size() && count <= data_.size() - offset;
    }

    void U8(size_t offset, uint8_t value) { Span(offset, 1)[0] = value; }
    void U16Le(size_t offset, uint16_t value) { Le(offset, 2, value); }
    void U32Le(size_t offset, uint32_t value) { Le(offset, 4, value); }
    void U64Le(size_t offset, uint64_t value) { Le(offset, 8, value); }
    void U16Be(size_t offset, uint16_t value) { Be(offset, 2, value); }
    void U32Be(size_t offset, uint32_t value) { Be(offset, 4, value); }

    std::span<uint8_t> Span(size_t offset, size_t count) const;
    void Bytes(size_t offset, std::span<const uint8_t> bytes);

private:
    void Le(size_t offset, size_t count, uint64_t value);
    void Be(size_t offset, size_t count, uint64_t value);

    std::span<uint8_t> data_;
};

// Appends numbers to a growing message.
void AppendU16Le(std::vector<uint8_t>& out, uint16_t value);
void AppendU32Le(std::vector<uint8_t>& out, uint32_t value);
void AppendU32Be(std::vector<uint8_t>& out, uint32_t value);

// UTF-16LE code units from bytes (an odd last byte is ignored) and back.
std::u16string Utf16LeText(std::span<const uint8_t> bytes);
std::vector<uint8_t> Utf16LeBytes(std::u16string_view text);

}  // namespace orbhelm
