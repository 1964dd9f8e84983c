/*
 * Reads and writes numbers and texts at offsets of a caller's byte span, and appends numbers and
 * UTF-16LE text to growing vectors. Every ByteReader and ByteWriter access goes through Span,
 * which tests Has and throws std::out_of_range before any byte is touched, so a refused write
 * leaves the buffer unchanged. The readers and writers hold only a span, so the caller's buffer
 * must outlive them.
 */
#include "common/bytes.h"

#include <stdexcept>

namespace orbhelm {

std::span<const uint8_t> ByteReader::Span(size_t offset, size_t count) const {
    if (!Has(offset, count)) {
        throw std::out_of_range("byte layout read outside its buffer");
    }
    return data_.subspan(offset, count);
}

// The whole field must lie in the buffer even when its text ends early; with no NUL the text takes
// every byte of the field.
std::string ByteReader::Text(size_t offset, size_t fieldSize) const {
    std::span<const uint8_t> field = Span(offset, fieldSize);
    std::string text;
    for (uint8_t byte : field) {
        if (byte == 0) {
            break;
        }
        text.push_back(static_cast<char>(byte));
    }
    return text;
}

uint64_t ByteReader::Le(size_t offset, size_t count) const {
    std::span<const uint8_t> bytes = Span(offset, count);
    uint64_t value = 0;
    // Walks from the last byte down so the first byte lands lowest: {0x34, 0x12} reads as 0x1234.
    for (size_t i = count; i-- > 0;) {
        value = value << 8 | bytes[i];
    }
    return value;
}

uint64_t ByteReader::Be(size_t offset, size_t count) const {
    std::span<const uint8_t> bytes = Span(offset, count);
    uint64_t value = 0;
    for (uint8_t byte : bytes) {
        value = value << 8 | byte;
    }
    return value;
}

std::span<uint8_t> ByteWriter::Span(size_t offset, size_t count) const {
    if (!Has(offset, count)) {
        throw std::out_of_range("byte layout written outside its buffer");
    }
    return data_.subspan(offset, count);
}

void ByteWriter::Bytes(size_t offset, std::span<const uint8_t> bytes) {
    std::span<uint8_t> target = Span(offset, bytes.size());
    std::copy(bytes.begin(), bytes.end(), target.begin());
}

void ByteWriter::Le(size_t offset, size_t count, uint64_t value) {
    std::span<uint8_t> bytes = Span(offset, count);
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

void ByteWriter::Be(size_t offset, size_t count, uint64_t value) {
    std::span<uint8_t> bytes = Span(offset, count);
    for (size_t i = 0; i < count; ++i) {
        // Fills from the last byte back, so 0x1234 over two bytes writes {0x12, 0x34}; bits above
        // `count` bytes are dropped.
        bytes[count - 1 - i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

void AppendU16Le(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void AppendU32Le(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

void AppendU32Be(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 3; i >= 0; --i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

std::u16string Utf16LeText(std::span<const uint8_t> bytes) {
    std::u16string text;
    text.reserve(bytes.size() / 2);
    // The i + 1 bound keeps each pair whole, so three bytes give one code unit.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        text.push_back(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));
    }
    return text;
}

std::vector<uint8_t> Utf16LeBytes(std::u16string_view text) {
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t unit : text) {
        AppendU16Le(bytes, unit);
    }
    return bytes;
}

}  // namespace orbhelm
