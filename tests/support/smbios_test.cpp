/*
 * Checks SmBios, which walks a raw SMBIOS structure table to find the first structure of a type
 * and reads bytes, little-endian dwords and string-set entries at offsets inside that structure's
 * formatted area. Tables come from three places: from SmbiosTable, so lengths and handles are
 * exact; from WMI on the simulated machine for Load; and from real dumps listed in the fixture
 * manifest. Byte and dword reads return false and leave their output as it was when the type is
 * absent, the offset leaves the formatted area, or the table is truncated or a length overruns it.
 */
#include "support/smbios.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "support/smbios_manifest.h"
#include "support/smbios_table.h"
#include "support/test_pc.h"
#include "support/test_wmi.h"

namespace orbhelm {
namespace {

using test::AddRawSmbiosClass;
using test::ByteArray;
using test::RawTables;
using test::SmbiosTable;

// 129: string 1 at offset 4, string 2 at offset 6, enabled byte at 7.
const std::vector<uint8_t> kAsfFields = {0x01, 0x01, 0x02, 0x01};

// Gives the string that the byte at offset names, or "(none)" when GetString refuses, so
// expectations read as plain text.
std::string StringAt(const SmBios& smbios, uint8_t type, uint32_t offset) {
    std::string_view text;
    return smbios.GetString(type, offset, text) ? std::string(text) : "(none)";
}

TEST(SmBios, TheFirstStructureOfATypeAnswersEveryRead) {
    SmbiosTable table;
    table.Add(0, {0x01, 0x02}, {"Vendor", "1.0"})
        .Add(129, kAsfFields, {"Intel_ASF", "Intel_ASF_001"})
        .Add(129, {0x01, 0x00, 0x00, 0x00}, {"Other"})
        .Add(130, {'$', 'A', 'M', 'T', 0x01, 0x01}, {})
        .End();
    SmBios smbios(table.Bytes());
    // The second type-129 structure is never reached. SmbiosTable numbers handles from 0 in the
    // order structures are added, so the first 129 has handle low byte 1.
    const uint8_t* first = smbios.FindStructure(129);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first[2], 1);  // handle of the second structure added
    uint8_t enabled = 0;
    EXPECT_TRUE(smbios.GetByte(129, 7, enabled));
    EXPECT_EQ(enabled, 1);
    EXPECT_EQ(StringAt(smbios, 129, 4), "Intel_ASF");
    EXPECT_EQ(StringAt(smbios, 129, 6), "Intel_ASF_001");
    uint32_t signature = 0;
    EXPECT_TRUE(smbios.GetDword(130, 4, signature));
    // Offsets 4 to 7 hold '$' 'A' 'M' 'T' (0x24 0x41 0x4D 0x54). Read little-endian, 0x24 becomes
    // the lowest byte and 0x54 the highest.
    EXPECT_EQ(signature, 0x544D4124u);  // "$AMT", little-endian
    // End adds a type-127 structure; type 131 is never added.
    EXPECT_NE(smbios.FindStructure(127), nullptr);
    EXPECT_EQ(smbios.FindStructure(131), nullptr);
}

TEST(SmBios, AnEmptyStringSetIsTwoZeroBytes) {
    SmbiosTable table;
    table.Add(1).Add(2, {0x01}, {"after"}).End();
    SmBios smbios(table.Bytes());
    // Type 1 has only its 4-byte header and no strings, so its set is two zero bytes and type 2
    // starts 4 + 2 = 6 bytes later.
    EXPECT_EQ(smbios.FindStructure(2), smbios.FindStructure(1) + 6);
    EXPECT_EQ(StringAt(smbios, 2, 4), "after");
    // Offset 0 holds type 1 itself, which would be string 1 of an empty set.
    EXPECT_EQ(StringAt(smbios, 1, 0), "(none)");  // the type byte taken as a string number
}

TEST(SmBios, StringNumbers) {
    SmbiosTable table;
    // Offsets 4 to 7 hold string numbers 0, 2, 3 and 1 against a set of two strings. Offset 8 is
    // the first byte past the 8-byte formatted area.
    table.Add(129, {0x00, 0x02, 0x03, 0x01}, {"first", "second"}).End();
    SmBios smbios(table.Bytes());
    EXPECT_EQ(StringAt(smbios, 129, 4), "(none)");  // number 0: no string
    EXPECT_EQ(StringAt(smbios, 129, 5), "second");
    EXPECT_EQ(StringAt(smbios, 129, 6), "(none)");  // beyond the set
    EXPECT_EQ(StringAt(smbios, 129, 7), "first");
    EXPECT_EQ(StringAt(smbios, 129, 8), "(none)");  // beyond the formatted area
}

TEST(SmBios, FieldsLieInsideTheFormattedArea) {
    SmbiosTable table;
    // Length 4 + 6 = 10 makes offsets 0 to 9 readable. A dword at 6 covers bytes 3, 4, 5 and 6,
    // giving 0x06050403, while a dword at 7 would need byte 10.
    table.Add(130, {1, 2, 3, 4, 5, 6}, {"text"}).End();  // formatted length 10
    SmBios smbios(table.Bytes());
    uint8_t byte = 0xEE;
    uint32_t dword = 0xEEEEEEEE;
    EXPECT_TRUE(smbios.GetByte(130, 9, byte));
    EXPECT_EQ(byte, 6);
    EXPECT_TRUE(smbios.GetDword(130, 6, dword));
    EXPECT_EQ(dword, 0x06050403u);
    byte = 0xEE;
    dword = 0xEEEEEEEE;
    EXPECT_FALSE(smbios.GetByte(130, 10, byte));  // the first string's byte
    EXPECT_FALSE(smbios.GetDword(130, 7, dword));
    // Here offset plus four passes 2^32. The read is still expected to fail, so the bound check
    // must not wrap around to a small offset.
    EXPECT_FALSE(smbios.GetDword(130, 0xFFFFFFFE, dword));
    EXPECT_FALSE(smbios.GetByte(131, 0, byte));
    EXPECT_EQ(byte, 0xEE);
    EXPECT_EQ(dword, 0xEEEEEEEEu);
}

TEST(SmBios, TruncatedAndMalformedTablesFindNothing) {
    SmbiosTable asf;
    asf.Add(129, kAsfFields, {"Intel_ASF", "Intel_ASF_001"});
    SmbiosTable behindBroken;
    // The type-1 structure claims length 200 while only 6 bytes follow it, so the valid 129 behind
    // it cannot be reached.
    behindBroken.AddWithLength(1, 200, {0, 0}, {}).Add(129, kAsfFields, {"Intel_ASF"});
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // The asf structure is 8 formatted bytes followed by "Intel_ASF\0Intel_ASF_001\0\0". Cutting 4
    // bytes leaves "Intel_ASF_0" unterminated. Cutting 4 from the string-less 10-byte version
    // leaves 6 bytes, short of its length of 8.
    const Case cases[] = {
        {"empty", {}},
        {"the type byte alone", {129}},
        {"no length byte after a whole structure", SmbiosTable().Add(1).Raw({129}).Bytes()},
        {"cut inside the formatted area", SmbiosTable().Add(129, kAsfFields).Truncated(4)},
        {"no final zero byte", asf.Truncated(1)},
        {"cut inside a string", asf.Truncated(4)},
        {"length byte past the end", SmbiosTable().AddWithLength(129, 40, kAsfFields, {}).Bytes()},
        {"behind a structure whose length runs past the end", behindBroken.Bytes()},
    };
    for (const Case& c : cases) {
        SmBios smbios(c.bytes);
        uint8_t byte = 0;
        uint32_t dword = 0;
        std::string_view text;
        // The structure must be unreachable through every accessor, not only through
        // FindStructure.
        EXPECT_EQ(smbios.FindStructure(129), nullptr) << c.what;
        EXPECT_FALSE(smbios.GetByte(129, 4, byte)) << c.what;
        EXPECT_FALSE(smbios.GetDword(129, 4, dword)) << c.what;
        EXPECT_FALSE(smbios.GetString(129, 4, text)) << c.what;
    }
}

// A length byte below the 4-byte header: reads stay inside what that length says.
TEST(SmBios, AShortLengthByteBoundsTheReads) {
    // Length 2 is below the header, yet the structure is found. Offset 1 reads the length byte
    // itself, offset 2 is already outside it, and the walk still reaches the End structure.
    SmBios smbios(SmbiosTable().AddWithLength(129, 2, {}, {}).End().Bytes());
    uint8_t byte = 0;
    EXPECT_NE(smbios.FindStructure(129), nullptr);
    EXPECT_TRUE(smbios.GetByte(129, 1, byte));
    EXPECT_EQ(byte, 2);
    EXPECT_FALSE(smbios.GetByte(129, 2, byte));
    EXPECT_NE(smbios.FindStructure(127), nullptr);
}

TEST(SmBios, LoadReadsTheTableThroughWmi) {
    using platform::cim_type::kFlagArray;
    using platform::cim_type::kUint8;
    test::TestPc pc;
    pc.SetTraceLevel(4);
    std::vector<uint8_t> bytes = SmbiosTable().Add(129, kAsfFields, {"Intel_ASF"}).End().Bytes();
    // The built table goes into a uint8 array property of a class on the simulated machine. Its
    // length is 8 + 10 + 1 = 19 bytes for the 129 plus 6 for End, which is 25, as traced.
    AddRawSmbiosClass(pc.machine, kUint8 | kFlagArray, {RawTables(ByteArray(bytes))});
    SmBios smbios;
    ASSERT_TRUE(smbios.Load());
    EXPECT_EQ(smbios.length(), bytes.size());
    EXPECT_EQ(StringAt(smbios, 129, 4), "Intel_ASF");
    EXPECT_EQ(pc.debugOutput(), std::vector<std::u16string>{u"SMBIOS length = 25"});
}

TEST(SmBios, LoadFailuresAreTraced) {
    using namespace platform::cim_type;
    struct Case {
        const char* what;
        std::function<void(platform::host::Machine&)> prepare;
        std::vector<std::u16string> trace;
    };
    // Each case breaks one step: the namespace (popping the last one takes away root\WMI), the
    // class, its instance, or the property's type. Each case expects its own trace lines, and Load
    // must leave the length at 0.
    const Case cases[] = {
        {"no root\\WMI namespace",
         [](platform::host::Machine& machine) { machine.wmi.namespaces.pop_back(); },
         {u"SmBios::Load: Failed to connect to namespace"}},
        {"no class",
         [](platform::host::Machine&) {},
         {u"Brenlow Kelvo: getobject failed -2147217392\n",
          u"SmBios::Load: Failed to get instance"}},
        {"no SMBiosData instance",
         [](platform::host::Machine& machine) {
             AddRawSmbiosClass(machine, kUint8 | kFlagArray, {});
         },
         {u"Brenlow Kelvo: getobject failed -2147217406\n",
          u"SmBios::Load: Failed to get instance"}},
        {"not a byte array",
         [](platform::host::Machine& machine) {
             // A uint16 array class holding an I4 array fails the same type check as a null value
             // below.
             AddRawSmbiosClass(machine, kUint16 | kFlagArray,
                               {RawTables(Variant::Array(vt::kI4, {Variant::I4(1)}))});
         },
         {u"SmBios::Load: Unexpected type of SMBiosData"}},
        {"a null value",
         [](platform::host::Machine& machine) {
             AddRawSmbiosClass(machine, kUint8 | kFlagArray, {RawTables(Variant::Null())});
         },
         {u"SmBios::Load: Unexpected type of SMBiosData"}},
    };
    for (const Case& c : cases) {
        test::TestPc pc;
        pc.SetTraceLevel(4);
        c.prepare(pc.machine);
        SmBios smbios;
        EXPECT_FALSE(smbios.Load()) << c.what;
        EXPECT_EQ(smbios.length(), 0u) << c.what;
        EXPECT_EQ(pc.debugOutput(), c.trace) << c.what;
    }
}

// As the manifest prints strings: bytes outside 0x20-0x7E as '.'.
std::string Printable(std::string_view text) {
    std::string printable(text);
    for (char& c : printable) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) {
            c = '.';
        }
    }
    return printable;
}

// Compares the first structure of a type with the manifest's first entry. If the manifest lists
// none, the structure must be absent; otherwise the formatted bytes must match, only over the
// listed prefix when the entry is elided.
void ExpectFirstStructure(const SmBios& smbios, uint8_t type,
                          const std::vector<test::ManifestStructure>& listed,
                          const std::string& pc) {
    const uint8_t* found = smbios.FindStructure(type);
    if (listed.empty()) {
        EXPECT_EQ(found, nullptr) << pc << " type " << int(type);
        return;
    }
    ASSERT_NE(found, nullptr) << pc << " type " << int(type);
    const test::ManifestStructure& first = listed.front();
    // When elided, only the bytes the manifest gives are compared; otherwise the whole formatted
    // area of length found[1] is.
    std::vector<uint8_t> formatted(found, found + (first.elided ? first.bytes.size() : found[1]));
    EXPECT_EQ(formatted, first.bytes) << pc << " type " << int(type);
    // Every byte of the formatted area taken as a string number.
    for (uint32_t offset = 0; offset < found[1] && !first.elided; ++offset) {
        uint8_t number = found[offset];
        std::string_view text;
        // GetString must succeed exactly when the byte is between 1 and the listed string count,
        // and must give the listed text once Printable has replaced non-printing bytes.
        bool listedString = number >= 1 && number <= first.strings.size();
        EXPECT_EQ(smbios.GetString(type, offset, text), listedString)
            << pc << " type " << int(type) << " offset " << offset;
        if (listedString) {
            EXPECT_EQ(Printable(text), first.strings[number - 1]) << pc << " offset " << offset;
        }
    }
    // A formatted area of at least 8 bytes also has its dword at 4 checked against the raw bytes
    // assembled little-endian.
    if (found[1] >= 8) {
        uint32_t signature = 0;
        EXPECT_TRUE(smbios.GetDword(type, 4, signature));
        EXPECT_EQ(signature, static_cast<uint32_t>(found[4] | found[5] << 8 | found[6] << 16 |
                                                   found[7] << 24));
    }
}

// The SMBIOS tables of real PCs: each one's first type-129 and type-130 structures as the
// collection's manifest lists them.
TEST(SmBios, TablesOfRealPcs) {
    std::optional<std::vector<test::ManifestPc>> pcs = test::ReadSmbiosManifest();
    // When the fixture collection is absent the test is skipped, not failed.
    if (!pcs) {
        GTEST_SKIP() << "no real SMBIOS tables at " << test::SmbiosFixtures();
    }
    for (const test::ManifestPc& pc : *pcs) {
        SCOPED_TRACE(pc.name);
        SmBios smbios(pc.structures);
        // A type-127 structure that can be found shows the walk passed every structure of the real
        // table.
        EXPECT_NE(smbios.FindStructure(127), nullptr);  // the walk reaches the end
        ExpectFirstStructure(smbios, 129, pc.asf, pc.name);
        ExpectFirstStructure(smbios, 130, pc.amt, pc.name);
    }
    // Fixing the count at the manifest's 23 PCs makes a lost or extra line fail the test.
    EXPECT_EQ(pcs->size(), 23u);
}

}  // namespace
}  // namespace orbhelm
