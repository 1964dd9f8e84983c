/*
 * Checks ByteReader and ByteWriter over a caller's byte vector: fixed-width reads and writes in
 * both byte orders at any offset, range checks that throw std::out_of_range before any byte
 * changes, fixed-size text fields cut at their first NUL, and conversion between UTF-16 text and
 * little-endian bytes in both directions.
 */
#include "common/bytes.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace orbhelm {
namespace {

TEST(Bytes, ReadsBothByteOrdersAtOffsets) {
    const std::vector<uint8_t> data = {0xFF, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    ByteReader reader(data);
    EXPECT_EQ(reader.U8(0), 0xFF);
    // Both reads take bytes 0x01 and 0x02 at offsets 1 and 2: little-endian puts the later byte
    // high (0x0201), big-endian the earlier one (0x0102).
    EXPECT_EQ(reader.U16Le(1), 0x0201);
    EXPECT_EQ(reader.U16Be(1), 0x0102);
    EXPECT_EQ(reader.U32Le(1), 0x04030201u);
    EXPECT_EQ(reader.U32Be(1), 0x01020304u);
    EXPECT_EQ(reader.U64Le(1), 0x0807060504030201ull);
}

TEST(Bytes, WritesWhatItReads) {
    std::vector<uint8_t> data(10);
    ByteWriter writer(data);
    // 300 is 0x012C, so big-endian stores 0x01 then 0x2C, the first two bytes of the expected
    // vector.
    writer.U16Be(0, 300);
    writer.U32Le(2, 0xA1B2C3D4);
    writer.U32Be(6, 0xA1B2C3D4);
    EXPECT_EQ(data,
              (std::vector<uint8_t>{0x01, 0x2C, 0xD4, 0xC3, 0xB2, 0xA1, 0xA1, 0xB2, 0xC3, 0xD4}));
    ByteReader reader(data);
    EXPECT_EQ(reader.U16Be(0), 300);
    EXPECT_EQ(reader.U32Le(2), 0xA1B2C3D4u);
}

TEST(Bytes, NothingOutsideTheBufferIsTouched) {
    std::vector<uint8_t> data(4);
    ByteReader reader(data);
    EXPECT_TRUE(reader.Has(0, 4));
    EXPECT_FALSE(reader.Has(1, 4));
    // In size_t arithmetic, SIZE_MAX plus 2 wraps to 1, which would fit in four bytes; the
    // expected false shows that Has does not pass such a range.
    EXPECT_FALSE(reader.Has(SIZE_MAX, 2));  // no wrap-around
    EXPECT_THROW(reader.U32Le(1), std::out_of_range);
    EXPECT_THROW(reader.U8(4), std::out_of_range);
    ByteWriter writer(data);
    // A two-byte write at offset 3 would reach offset 4; the check on data that follows shows the
    // throw comes before any byte is written.
    EXPECT_THROW(writer.U16Le(3, 1), std::out_of_range);
    EXPECT_EQ(data, std::vector<uint8_t>(4));
}

TEST(Bytes, FixedTextFieldsEndAtTheirFirstNulOrTheirSize) {
    const std::vector<uint8_t> data = {'a', 'b', 0, 'c', 'd', 'e'};
    ByteReader reader(data);
    EXPECT_EQ(reader.Text(0, 6), "ab");
    EXPECT_EQ(reader.Text(3, 3), "cde");
    // Four bytes from offset 3 end past the six-byte buffer, so this throws even though Text(3, 3)
    // above succeeds.
    EXPECT_THROW(reader.Text(3, 4), std::out_of_range);
}

TEST(Bytes, Utf16LeRoundTrip) {
    std::u16string text = u"A\u00e9\u4e2d";
    EXPECT_EQ(Utf16LeBytes(text), (std::vector<uint8_t>{0x41, 0, 0xE9, 0, 0x2D, 0x4E}));
    EXPECT_EQ(Utf16LeText(Utf16LeBytes(text)), text);
    // A lone trailing byte (0x42) cannot form a UTF-16 unit and is dropped, leaving only u"A".
    EXPECT_EQ(Utf16LeText(std::vector<uint8_t>{0x41, 0, 0x42}), u"A");
}

}  // namespace
}  // namespace orbhelm
