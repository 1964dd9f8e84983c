// One table of cases for each Broadcom property table: get, set, get again, then the bytes
// the adapter holds after the write-back. The host tests run every case on the bmapi.dll
// stand-in; the Windows tests run some of them on the doubles' bmapi.dll under Wine.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "broadcom/dash_settings.h"
#include "common/bytes.h"
#include "common/variant.h"
#include "support/property_schema.h"

namespace orbhelm::test {

// One run of bytes and the table offset where it starts. A case lists these both for the table the
// adapter starts with and for the bytes the write-back is expected to leave, and WithBytes lays
// them over a buffer in list order.
struct BytesAt {
    size_t offset;
    std::vector<uint8_t> bytes;
};

// Returns exactly `length` bytes: the text's bytes, one per char, then zeros, or the text cut
// short when it is longer. Ascii("oldkey", 6) has no terminator. Ascii("gen", 20) is g, e, n and
// 17 zeros, the shape of a key field that holds a shorter key.
inline std::vector<uint8_t> Ascii(const std::string& text, size_t length) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.resize(length, 0);
    return bytes;
}

// The four bytes ByteWriter's U32Le writes for the value at offset 0. The cases use it for the
// key-length fields of the ASF table and for 32-bit DASH fields such as the account flags.
// Le32(0xFFFFFFFF) is four 0xFF bytes.
inline std::vector<uint8_t> Le32(uint32_t value) {
    std::vector<uint8_t> bytes(4);
    ByteWriter(bytes).U32Le(0, value);
    return bytes;
}

// Short builders for the values a case expects. Ui2 and Ui4 tag an integer with the kUi2 or kUi4
// type, so a case names the variant type it expects a get to answer with, apart from the signed
// Variant::I4 that the old value is preset to.
inline Variant Text(const char16_t* text) { return Variant::Bstr(text); }
inline Variant Ui1(uint8_t value) { return Variant::Ui1(value); }
inline Variant Ui2(uint16_t value) { return Variant::Integer(vt::kUi2, value); }
inline Variant Ui4(uint32_t value) { return Variant::Integer(vt::kUi4, value); }

// kKey20 is 20 characters, as long as a key field, so it is stored whole. kKey21 is one character
// more, and each table has a case that refuses it. kName25 is 25 characters: the ASF table keeps
// its first 20 and the DASH PET record its first 19.
inline const std::u16string kKey20 = u"ABCDEFGHIJKLMNOPQRST";
inline const std::u16string kKey21 = kKey20 + u"U";
inline const std::u16string kName25 = u"community-name-of-25-char";

// The ASF table's size and its version byte, which every read sets to 8. The cases below name
// every field by its offset in the table as the adapter lays it out, not by the program's
// constants, so a field the program reads or writes at the wrong place fails its case.
inline constexpr size_t kAsfTableSize = 1604;
inline constexpr size_t kAsfVersionOffset = 0;
inline constexpr uint8_t kAsfReadVersion = 8;

// An ASF table property. The adapter's table is zero but for `table`; after the set and the
// write-back it is the same but for `written` (and the version byte 8).
struct AsfCase {
    // Printed with each failed expectation and used as the key that Named searches by. Named
    // returns the first case with a matching title, so titles stay unique within one table.
    const char* title;
    // The property name as a get or a set receives it: the table's prefix, a colon, then the
    // field.
    std::u16string name;
    // Bytes placed over an all-zero table of kAsfTableSize bytes before the first get. An empty
    // list means the whole table is zero.
    std::vector<BytesAt> table;
    Variant before;  // the first get
    // The value handed to the set. It may be of another type than the field, such as text for a
    // number or I4(1) for a flag.
    Variant set;
    bool accepted;  // the set's answer; a refused set changes nothing
    Variant old;    // the old value after the set; preset to the integer 0
    Variant after;  // the get after the set
    // Bytes laid over the starting table to give the expected table. A refused set, or a field
    // that is only read, lists nothing or repeats the starting bytes, because nothing may change.
    std::vector<BytesAt> written;
};

// Built once on first use and returned by reference, so references to its cases stay valid for the
// rest of the run. The flags share byte 188 and each case changes one bit. For example, with 01 02
// 03 04 at 188, setting EnablePET (bit 3) turns only the first byte into 0x09.
inline const std::vector<AsfCase>& AsfCases() {
    static const std::vector<AsfCase> cases = {
        {"0x81 at 188: ASF on, compatibility off; clearing bit 0",
         u"BRCM_ASF_TABLE:EnableASF",
         {{188, {0x81}}},
         Variant::Bool(true),
         Variant::Bool(false),
         true,
         Variant::Bool(true),
         Variant::Bool(false),
         {{188, {0x80}}}},
        {"bit 7 inverted: compatibility on clears it",
         u"BRCM_ASF_TABLE:EnableASF1Compatibility",
         {{188, {0x81}}},
         Variant::Bool(false),
         Variant::Bool(true),
         true,
         Variant::Bool(false),
         Variant::Bool(true),
         {{188, {0x01}}}},
        {"bit 7 inverted: compatibility off sets it",
         u"BRCM_ASF_TABLE:EnableASF1Compatibility",
         {{188, {0x01}}},
         Variant::Bool(true),
         Variant::Bool(false),
         true,
         Variant::Bool(true),
         Variant::Bool(false),
         {{188, {0x81}}}},
        {"EnablePET is bit 3",
         u"BRCM_ASF_TABLE:EnablePET",
         {{188, {0x01, 0x02, 0x03, 0x04}}},
         Variant::Bool(false),
         Variant::Bool(true),
         true,
         Variant::Bool(false),
         Variant::Bool(true),
         {{188, {0x09, 0x02, 0x03, 0x04}}}},
        {"EnableHeartBeat is bit 1",
         u"BRCM_ASF_TABLE:EnableHeartBeat",
         {},
         Variant::Bool(false),
         Variant::Bool(true),
         true,
         Variant::Bool(false),
         Variant::Bool(true),
         {{188, {0x02}}}},
        {"EnableRemoteMgmt is bit 2, from the text true",
         u"BRCM_ASF_TABLE:EnableRemoteMgmt",
         {},
         Variant::Bool(false),
         Text(u"true"),
         true,
         Variant::Bool(false),
         Variant::Bool(true),
         {{188, {0x04}}}},
        {"EnableASFWoL is bit 4",
         u"BRCM_ASF_TABLE:EnableASFWoL",
         {},
         Variant::Bool(false),
         Variant::Bool(true),
         true,
         Variant::Bool(false),
         Variant::Bool(true),
         {{188, {0x10}}}},
        {"SecureRMCP is bit 6",
         u"BRCM_ASF_TABLE:SecureRMCP",
         {},
         Variant::Bool(false),
         Variant::I4(1),
         true,
         Variant::Bool(false),
         Variant::Bool(true),
         {{188, {0x40}}}},
        {"10.1.2.3 at 224",
         u"BRCM_ASF_TABLE:ASFGateWayIP",
         {},
         Text(u"0.0.0.0"),
         Text(u"10.1.2.3"),
         true,
         Text(u"0.0.0.0"),
         Text(u"10.1.2.3"),
         {{224, {10, 1, 2, 3}}}},
        {"192.168.1 leaves the fourth byte 0",
         u"BRCM_ASF_TABLE:ASFSourceIP",
         {{216, {9, 9, 9, 9}}},
         Text(u"9.9.9.9"),
         Text(u"192.168.1"),
         true,
         Text(u"9.9.9.9"),
         Text(u"192.168.1.0"),
         {{216, {192, 168, 1, 0}}}},
        {"empty pieces are skipped, the low byte kept, no digits 0",
         u"BRCM_ASF_TABLE:DestinationAddress",
         {},
         Text(u"0.0.0.0"),
         Text(u"..1.300.x.7"),
         true,
         Text(u"0.0.0.0"),
         Text(u"1.44.0.7"),
         {{220, {1, 44, 0, 7}}}},
        {"the subnet mask at 228",
         u"BRCM_ASF_TABLE:ASFSubnetMask",
         {},
         Text(u"0.0.0.0"),
         Text(u"255.255.255.0"),
         true,
         Text(u"0.0.0.0"),
         Text(u"255.255.255.0"),
         {{228, {255, 255, 255, 0}}}},
        {"300 big-endian at 208",
         u"BRCM_ASF_TABLE:HeartBeatTimeValue",
         {{208, {0x00, 0x3C}}},
         Ui2(60),
         Ui2(300),
         true,
         Ui2(60),
         Ui2(300),
         {{208, {0x01, 0x2C}}}},
        {"a text for a number is refused",
         u"BRCM_ASF_TABLE:HeartBeatTimeValue",
         {{208, {0x00, 0x3C}}},
         Ui2(60),
         Text(u"fast"),
         false,
         Variant::I4(0),
         Ui2(60),
         {{208, {0x00, 0x3C}}}},
        {"a number out of the field's range is refused",
         u"BRCM_ASF_TABLE:PetRetransmit",
         {},
         Ui1(0),
         Variant::I4(300),
         false,
         Variant::I4(0),
         Ui1(0),
         {}},
        {"a decimal text for a byte",
         u"BRCM_ASF_TABLE:PetRetransmit",
         {},
         Ui1(0),
         Text(u"12"),
         true,
         Ui1(0),
         Ui1(12),
         {{214, {12}}}},
        {"a number's text with blanks around it is refused",
         u"BRCM_ASF_TABLE:PetRetransmit",
         {},
         Ui1(0),
         Text(u" 12 "),
         false,
         Variant::I4(0),
         Ui1(0),
         {}},
        {"an exponent is refused",
         u"BRCM_ASF_TABLE:HeartBeatTimeValue",
         {{208, {0x00, 0x3C}}},
         Ui2(60),
         Text(u"1e3"),
         false,
         Variant::I4(0),
         Ui2(60),
         {{208, {0x00, 0x3C}}}},
        {"DelayedPollTimeValue at 212",
         u"BRCM_ASF_TABLE:DelayedPollTimeValue",
         {},
         Ui1(0),
         Ui1(5),
         true,
         Ui1(0),
         Ui1(5),
         {{212, {5}}}},
        {"LegacyPollTimeValue at 215",
         u"BRCM_ASF_TABLE:LegacyPollTimeValue",
         {},
         Ui1(0),
         Ui1(6),
         true,
         Ui1(0),
         Ui1(6),
         {{215, {6}}}},
        {"0x1234 in byte 547",
         u"BRCM_ASF_TABLE:SecureSessionTimeout",
         {{544, {0, 0, 0, 30}}},
         Ui4(30),
         Ui4(0x1234),
         true,
         Ui4(30),
         Ui4(0x34),
         {{544, {0, 0, 0, 0x34}}}},
        {"RemoteFunction is OperatorRights, in byte 539",
         u"BRCM_ASF_TABLE:RemoteFunction",
         {{536, {0x11, 0x22, 0x33, 0x0F}}},
         Ui4(15),
         Variant::I4(5),
         true,
         Ui4(15),
         Ui4(5),
         {{536, {0, 0, 0, 5}}}},
        {"RemoteFunctionSecured is AdminRights, in byte 543",
         u"BRCM_ASF_TABLE:RemoteFunctionSecured",
         {},
         Ui4(0),
         Ui4(11),
         true,
         Ui4(0),
         Ui4(11),
         {{540, {0, 0, 0, 11}}}},
        {"a key of 20 characters: 20 bytes, length 20, no old key kept",
         u"BRCM_ASF_TABLE:AdminKey",
         {{516, Ascii("oldkey", 6)}, {512, Le32(6)}},
         Text(u"oldkey"),
         Variant::Bstr(kKey20),
         true,
         Variant::I4(0),
         Variant::Bstr(kKey20),
         {{516, Ascii("ABCDEFGHIJKLMNOPQRST", 20)}, {512, Le32(20)}}},
        {"a key of 21 characters is refused: it would be cut",
         u"BRCM_ASF_TABLE:OperatorKey",
         {{492, Ascii("oldkey", 6)}, {488, Le32(6)}},
         Text(u"oldkey"),
         Variant::Bstr(kKey21),
         false,
         Variant::I4(0),
         Text(u"oldkey"),
         {{492, Ascii("oldkey", 6)}, {488, Le32(6)}}},
        {"a key holding NUL is refused: it would end there",
         u"BRCM_ASF_TABLE:OperatorKey",
         {},
         Text(u""),
         Variant::Bstr(std::u16string(u"key\0more", 8)),
         false,
         Variant::I4(0),
         Text(u""),
         {}},
        {"a shorter key zeroes the rest of the old one",
         u"BRCM_ASF_TABLE:GenerationKey",
         {{468, Ascii("abcdefghij", 10)}, {464, Le32(10)}},
         Text(u"abcdefghij"),
         Text(u"g\u00e9n"),
         true,
         Variant::I4(0),
         Text(u"g\u00e9n"),
         {{468, Ascii("g\xe9n", 20)}, {464, Le32(3)}}},
        {"a key with a character outside code page 1252 is refused",
         u"BRCM_ASF_TABLE:GenerationKey",
         {},
         Text(u""),
         Text(u"key\u4e00"),
         false,
         Variant::I4(0),
         Text(u""),
         {}},
        {"a 25-character community name keeps 20, unterminated",
         u"BRCM_ASF_TABLE:SNMPCommunityName",
         {{232, Ascii("public", 20)}, {252, {0x5A}}},
         Text(u"public"),
         Variant::Bstr(kName25),
         true,
         Text(u"public"),
         Text(u"community-name-of-25"),
         {{232, Ascii("community-name-of-25", 20)}}},
        {"SMBusAddress is decimal text, only read",
         u"BRCM_ASF_TABLE:SMBusAddress",
         {{1, {0x88}}},
         Text(u"136"),
         Text(u"4"),
         true,
         Variant::I4(0),
         Text(u"136"),
         {}},
        {"the firmware version, only read",
         u"BRCM_ASF_TABLE:ASFFirmwareVersion",
         {{1576, Ascii("5.1.2", 6)}},
         Text(u"5.1.2"),
         Text(u"9"),
         true,
         Variant::I4(0),
         Text(u"5.1.2"),
         {}},
        {"fixed: DestinationIsAckCapable",
         u"BRCM_ASF_TABLE:DestinationIsAckCapable",
         {},
         Variant::Bool(true),
         Variant::Bool(false),
         true,
         Variant::I4(0),
         Variant::Bool(true),
         {}},
        {"fixed: DestinationType",
         u"BRCM_ASF_TABLE:DestinationType",
         {},
         Variant::Bool(false),
         Variant::Bool(true),
         true,
         Variant::I4(0),
         Variant::Bool(false),
         {}},
        {"fixed: MessageFormat",
         u"BRCM_ASF_TABLE:MessageFormat",
         {},
         Variant::I4(0),
         Variant::I4(2),
         true,
         Variant::I4(0),
         Variant::I4(0),
         {}},
        {"fixed: RetryCount",
         u"BRCM_ASF_TABLE:RetryCount",
         {},
         Variant::I4(3),
         Variant::I4(9),
         true,
         Variant::I4(0),
         Variant::I4(3),
         {}},
        {"fixed: PresenceHeartbeatCapable",
         u"BRCM_ASF_TABLE:PresenceHeartbeatCapable",
         {},
         Variant::Bool(true),
         Variant::Bool(false),
         true,
         Variant::I4(0),
         Variant::Bool(true),
         {}},
        {"fixed: OtherDestinationTypeDescription",
         u"BRCM_ASF_TABLE:OtherDestinationTypeDescription",
         {},
         Text(u""),
         Text(u"x"),
         true,
         Variant::I4(0),
         Text(u""),
         {}},
        {"fixed: OtherMessageFormatDescription",
         u"BRCM_ASF_TABLE:OtherMessageFormatDescription",
         {},
         Text(u""),
         Text(u"x"),
         true,
         Variant::I4(0),
         Text(u""),
         {}},
    };
    // More traces. The community field spans bytes 232 to 251, so the 0x5A at 252 must not join
    // the name. GenerationKey "gén" is written as g, 0xE9, n and then 17 zeros over the old
    // ten-letter key, with length 3 at 464. The fixed properties answer a set with true, write
    // nothing, and keep the preset old value I4(0).
    return cases;
}

// Returns a copy of `bytes` with each change copied in at its offset. Every change must lie inside
// the buffer (offset plus length at most its size), since nothing here checks it.
inline std::vector<uint8_t> WithBytes(std::vector<uint8_t> bytes,
                                      const std::vector<BytesAt>& changes) {
    // Changes apply in list order, so where two overlap the later one wins.
    for (const BytesAt& change : changes) {
        std::copy(change.bytes.begin(), change.bytes.end(),
                  bytes.begin() + static_cast<ptrdiff_t>(change.offset));
    }
    return bytes;
}

// The adapter's table before the run, and as it is to be after the write-back.
inline std::vector<uint8_t> AsfTableBefore(const AsfCase& c) {
    // A zero table of kAsfTableSize bytes with the case's starting bytes laid in. An empty list
    // leaves it all zero.
    return WithBytes(std::vector<uint8_t>(kAsfTableSize), c.table);
}
inline std::vector<uint8_t> AsfTableAfter(const AsfCase& c) {
    // Starts from the same starting table, so every byte that a case does not list in `written` is
    // expected unchanged.
    std::vector<uint8_t> table = WithBytes(AsfTableBefore(c), c.written);
    // The version byte goes in last, so it holds 8 even if a case's lists touch offset 0. Bytes a
    // case gives at offset 1, such as the SMBus address 0x88, stay as given.
    table[kAsfVersionOffset] = kAsfReadVersion;
    return table;
}

// What a get, a set and a second get of the property answered and left in its record. The
// record's old value is preset to the integer 0, as the DASH set task presets it.
struct Answers {
    bool read = false;  // both gets answered true
    Variant before;
    bool accepted = false;
    Variant old;
    Variant after;
};

// Runs one property through `access`, which takes the record plus true for a get or false for a
// set, and answers whether it succeeded. The record starts with only its name, column c3 and the
// preset old value. The first get fills `value`. The set replaces it with the case's value and
// fills `previousValue`. The second get reads back what the set left on the adapter.
template <typename Access>
Answers GetSetGet(const std::u16string& name, const Variant& value, Access access) {
    PropertyRecord property;
    property.wmiPropName = name;
    property.invColumn = u"c3";
    property.previousValue = Variant::I4(0);
    Answers answers;
    answers.read = access(property, true);
    answers.before = property.value;
    // The set sends whatever the record's value holds, so the case's value is put there first. The
    // second get overwrites it, so a refused value never shows up in `after`.
    property.value = value;
    answers.accepted = access(property, false);
    // Taken before the second get, which runs on the same record. A set that reports no old value
    // leaves the preset I4(0) here.
    answers.old = property.previousValue;
    // The get is the left operand, so it runs even when the first get failed. `read` ends true
    // only if both gets answered true.
    answers.read = access(property, true) && answers.read;
    answers.after = property.value;
    return answers;
}

// Checks the five answers against a case, each one tagged with the case's title so a failing row
// is named. `read` is expected true in every case, refused sets included.
template <typename Case>
void ExpectAnswers(const Answers& answers, const Case& c) {
    EXPECT_TRUE(answers.read) << c.title;
    EXPECT_EQ(answers.before, c.before) << c.title;
    EXPECT_EQ(answers.accepted, c.accepted) << c.title;
    EXPECT_EQ(answers.old, c.old) << c.title;
    EXPECT_EQ(answers.after, c.after) << c.title;
}

// Finds a case by exact title in a linear search. A title that matches no case throws
// invalid_argument, so a misspelled title stops the test instead of testing nothing.
template <typename Case>
const Case& Named(const std::vector<Case>& cases, std::string_view title) {
    auto found =
        std::find_if(cases.begin(), cases.end(), [&](const Case& c) { return c.title == title; });
    if (found == cases.end()) {
        throw std::invalid_argument("no case " + std::string(title));
    }
    return *found;
}

// The bytes of one tagged field of a record in a blob, found by walking the chain and the tag
// list by hand; empty when absent.
inline std::vector<uint8_t> TagBytes(const std::vector<uint8_t>& blob, uint8_t type, int instance,
                                     uint8_t tag) {
    ByteReader reader(blob);
    // A header is 16 bytes: the type at 0, the allocated size at 4 and the data length at 8. The
    // walk stops at a type byte of 0xFF or when fewer than 16 bytes remain. Has is tested first,
    // so blob[header] is never read past the end.
    for (size_t header = 0; reader.Has(header, 16) && blob[header] != 0xFF;) {
        uint32_t allocated = reader.U32Le(header + 4);
        uint32_t length = reader.U32Le(header + 8);
        // Counts `instance` down over records of the matching type, so instance 1 takes the second
        // record of that type in chain order.
        if (blob[header] == type && instance-- == 0) {
            // The data is a list of entries, each a tag byte, a size byte, then that many value
            // bytes; a tag of 0 ends the list. For example, {1, U32Value(0)} takes 6 bytes: 1, 4
            // and four value bytes. The walk stops at the first entry whose two header bytes would
            // not fit inside the data length.
            for (size_t at = header + 16; at + 2 <= header + 16 + length && blob[at] != 0;) {
                size_t size = blob[at + 1];
                if (blob[at] == tag) {
                    return {blob.begin() + static_cast<ptrdiff_t>(at + 2),
                            blob.begin() + static_cast<ptrdiff_t>(at + 2 + size)};
                }
                at += 2 + size;
            }
            // The record was found but holds no such tag, so later records of the same type are
            // not searched.
            return {};
        }
        // Steps by the allocated size, not the data length, because the data need not fill its
        // space.
        header += 16 + allocated;
    }
    return {};
}

// One field expected in the written-back configuration: a record type, a tag within that record's
// list, and the value bytes the field must hold.
struct TagAt {
    uint8_t type;
    uint8_t tag;
    std::vector<uint8_t> value;  // as written: the field's whole written length
};

// A DASH property on an adapter whose configuration holds the settings records, an
// administrator (account 0, role 1) with the account flags given, and an operator (account 1,
// role 2). `adjust` changes the settings before they are written into the configuration.
struct DashCase {
    const char* title;
    std::u16string name;
    Variant before;
    Variant set;
    bool accepted;
    Variant old;  // preset to the integer 0
    Variant after;
    std::vector<TagAt> flushed;  // fields of the configuration written back
    // Written as the flags of account 0, the administrator. The default 1 is an account in use.
    // With 2 the password reads empty. With 0 the account is disabled, and a password set turns it
    // to 1.
    uint32_t adminFlags = 1;
    // Runs after the flags are set, so it can override them. A lambda that captures nothing
    // converts to this pointer, which is how the cases supply one inline.
    void (*adjust)(DashSettings&) = nullptr;
};

// Expected bytes of a field left at zero, such as the subnet mask that no case sets.
inline std::vector<uint8_t> Zeros(size_t count) { return std::vector<uint8_t>(count, 0); }

// Built once and returned by reference, as AsfCases is. The expected management bytes assume flag
// bytes A3 00 00 FF to start. Setting EnableHTTP (bit 4) gives B3, clearing HTTP_GET (bit 7) gives
// 23, and clearing EnableASF (bit 0) gives A2.
inline const std::vector<DashCase>& DashCases() {
    // Record types of the configuration, in the form TagBytes matches them: management settings,
    // IPv4, PET, RSP, SMBus and user accounts.
    constexpr uint8_t kManagement = 48;
    constexpr uint8_t kIpv4 = 49;
    constexpr uint8_t kPet = 51;
    constexpr uint8_t kRsp = 52;
    constexpr uint8_t kSmBus = 56;
    constexpr uint8_t kAccount = 64;
    // Where the two tables differ. HeartBeatTimeValue 300 (0x012C) is 2C 01 in the PET record but
    // 01 2C in the ASF table. SecureSessionTimeout keeps the whole word, 34 12 00 00. The
    // community name keeps 19 characters with a terminator, against 20 without one. The
    // compatibility-on case starts from flags 0xFF0000AB so that bit 3 is set, and clearing it
    // gives A3 in the first flushed byte.
    static const std::vector<DashCase> cases = {
        {"HTTP_TIMEOUT 30 then 120",
         u"BRCM_DASH:HTTP_TIMEOUT",
         Ui2(30),
         Ui2(120),
         true,
         Ui2(30),
         Ui2(120),
         {{kManagement, 10, {120, 0}}}},
        {"a text for a number is refused",
         u"BRCM_DASH:HTTP_TIMEOUT",
         Ui2(30),
         Text(u"soon"),
         false,
         Variant::I4(0),
         Ui2(30),
         {{kManagement, 10, {30, 0}}}},
        {"a number's text must be wholly a decimal number",
         u"BRCM_DASH:HTTP_TIMEOUT",
         Ui2(30),
         Text(u"0x10"),
         false,
         Variant::I4(0),
         Ui2(30),
         {{kManagement, 10, {30, 0}}}},
        {"a number's text within the field's range",
         u"BRCM_DASH:HTTP_TIMEOUT",
         Ui2(30),
         Text(u"65536"),
         false,
         Variant::I4(0),
         Ui2(30),
         {{kManagement, 10, {30, 0}}}},
        {"EnableHTTP is management bit 4",
         u"BRCM_DASH:EnableHTTP",
         Variant::Bool(false),
         Variant::Bool(true),
         true,
         Variant::Bool(false),
         Variant::Bool(true),
         {{kManagement, 1, {0xB3, 0, 0, 0xFF}}}},
        {"RMCPPingOnly is bit 1",
         u"BRCM_DASH:RMCPPingOnly",
         Variant::Bool(true),
         Variant::Bool(false),
         true,
         Variant::Bool(true),
         Variant::Bool(false),
         {{kManagement, 1, {0xA1, 0, 0, 0xFF}}}},
        {"EnableHTTPS is bit 5",
         u"BRCM_DASH:EnableHTTPS",
         Variant::Bool(true),
         Variant::Bool(false),
         true,
         Variant::Bool(true),
         Variant::Bool(false),
         {{kManagement, 1, {0x83, 0, 0, 0xFF}}}},
        {"HTTP_DIGEST_AUTH is bit 6",
         u"BRCM_DASH:HTTP_DIGEST_AUTH",
         Variant::Bool(false),
         Variant::Bool(true),
         true,
         Variant::Bool(false),
         Variant::Bool(true),
         {{kManagement, 1, {0xE3, 0, 0, 0xFF}}}},
        {"HTTP_GET is bit 7",
         u"BRCM_DASH:HTTP_GET",
         Variant::Bool(true),
         Variant::Bool(false),
         true,
         Variant::Bool(true),
         Variant::Bool(false),
         {{kManagement, 1, {0x23, 0, 0, 0xFF}}}},
        {"EnableASF is bit 0",
         u"BRCM_ASF_TABLE:EnableASF",
         Variant::Bool(true),
         Variant::Bool(false),
         true,
         Variant::Bool(true),
         Variant::Bool(false),
         {{kManagement, 1, {0xA2, 0, 0, 0xFF}}}},
        {"SecureRMCP is bit 2",
         u"BRCM_ASF_TABLE:SecureRMCP",
         Variant::Bool(false),
         Variant::Bool(true),
         true,
         Variant::Bool(false),
         Variant::Bool(true),
         {{kManagement, 1, {0xA7, 0, 0, 0xFF}}}},
        {"compatibility off sets bit 3",
         u"BRCM_ASF_TABLE:EnableASF1Compatibility",
         Variant::Bool(true),
         Variant::Bool(false),
         true,
         Variant::Bool(true),
         Variant::Bool(false),
         {{kManagement, 1, {0xAB, 0, 0, 0xFF}}}},
        {"compatibility on clears bit 3",
         u"BRCM_ASF_TABLE:EnableASF1Compatibility",
         Variant::Bool(false),
         Variant::Bool(true),
         true,
         Variant::Bool(false),
         Variant::Bool(true),
         {{kManagement, 1, {0xA3, 0, 0, 0xFF}}},
         1,
         [](DashSettings& s) { s.management.SetNumber("flags", 0xFF0000ABu); }},
        {"EnablePET is PET bit 0",
         u"BRCM_ASF_TABLE:EnablePET",
         Variant::Bool(true),
         Variant::Bool(false),
         true,
         Variant::Bool(true),
         Variant::Bool(false),
         {{kPet, 1, {2, 0, 0, 0}}}},
        {"EnableHeartBeat is PET bit 1",
         u"BRCM_ASF_TABLE:EnableHeartBeat",
         Variant::Bool(true),
         Variant::Bool(false),
         true,
         Variant::Bool(true),
         Variant::Bool(false),
         {{kPet, 1, {1, 0, 0, 0}}}},
        {"the heartbeat in the PET record's own byte order",
         u"BRCM_ASF_TABLE:HeartBeatTimeValue",
         Ui2(60),
         Ui2(300),
         true,
         Ui2(60),
         Ui2(300),
         {{kPet, 4, {0x2C, 0x01}}}},
        {"PetRetransmit",
         u"BRCM_ASF_TABLE:PetRetransmit",
         Ui1(10),
         Ui1(3),
         true,
         Ui1(10),
         Ui1(3),
         {{kPet, 3, {3}}}},
        {"a 25-character community name keeps 19, terminated",
         u"BRCM_ASF_TABLE:SNMPCommunityName",
         Text(u"public"),
         Variant::Bstr(kName25),
         true,
         Text(u"public"),
         Text(u"community-name-of-2"),
         {{kPet, 5, Ascii("community-name-of-2", 19)}}},
        {"the alert destination is text",
         u"BRCM_ASF_TABLE:DestinationAddress",
         Text(u""),
         Text(u"mgmt.example.com"),
         true,
         Text(u""),
         Text(u"mgmt.example.com"),
         {{kPet, 6, Ascii("mgmt.example.com", 64)}}},
        {"SecureSessionTimeout is the whole word",
         u"BRCM_ASF_TABLE:SecureSessionTimeout",
         Ui4(300),
         Ui4(0x1234),
         true,
         Ui4(300),
         Ui4(0x1234),
         {{kRsp, 10, {0x34, 0x12, 0, 0}}}},
        {"LegacyPollTimeValue is SMBus byte 10",
         u"BRCM_ASF_TABLE:LegacyPollTimeValue",
         Ui1(4),
         Ui1(9),
         true,
         Ui1(4),
         Ui1(9),
         {{kSmBus, 8, {9}}}},
        {"DelayedPollTimeValue is SMBus byte 11",
         u"BRCM_ASF_TABLE:DelayedPollTimeValue",
         Ui1(0),
         Ui1(2),
         true,
         Ui1(0),
         Ui1(2),
         {{kSmBus, 9, {2}}}},
        {"SMBusAddress is a number here, only read",
         u"BRCM_ASF_TABLE:SMBusAddress",
         Ui1(136),
         Ui1(4),
         true,
         Variant::I4(0),
         Ui1(136),
         {{kSmBus, 3, {0x88}}},
         1,
         [](DashSettings& s) { s.smbus.SetNumber("smbusAddress", 0x88); }},
        {"ASFSourceIP: a set is accepted and changes nothing",
         u"BRCM_ASF_TABLE:ASFSourceIP",
         Text(u"192.168.1.20"),
         Text(u"10.0.0.1"),
         true,
         Variant::I4(0),
         Text(u"192.168.1.20"),
         {{kIpv4, 2, {192, 168, 1, 20}}},
         1,
         [](DashSettings& s) {
             const uint8_t address[] = {192, 168, 1, 20};
             s.ipv4.SetBytes("sourceAddress", address);
         }},
        {"ASFGateWayIP, only read",
         u"BRCM_ASF_TABLE:ASFGateWayIP",
         Text(u"10.1.2.3"),
         Text(u"10.0.0.1"),
         true,
         Variant::I4(0),
         Text(u"10.1.2.3"),
         {{kIpv4, 4, {10, 1, 2, 3}}},
         1,
         [](DashSettings& s) {
             // The gateway that the get answers as 10.1.2.3. It is expected unchanged in tag 4
             // after the set.
             const uint8_t address[] = {10, 1, 2, 3};
             s.ipv4.SetBytes("gateway", address);
         }},
        {"ASFSubnetMask, only read",
         u"BRCM_ASF_TABLE:ASFSubnetMask",
         Text(u"0.0.0.0"),
         Text(u"255.0.0.0"),
         true,
         Variant::I4(0),
         Text(u"0.0.0.0"),
         {{kIpv4, 3, Zeros(4)}}},
        {"EnableASFWoL is always true",
         u"BRCM_ASF_TABLE:EnableASFWoL",
         Variant::Bool(true),
         Variant::Bool(false),
         true,
         Variant::I4(0),
         Variant::Bool(true),
         {}},
        {"ASFFirmwareVersion is the adapter's name",
         u"BRCM_ASF_TABLE:ASFFirmwareVersion",
         Text(u"Broadcom NetXtreme Gigabit Ethernet #7"),
         Text(u"x"),
         true,
         Variant::I4(0),
         Text(u"Broadcom NetXtreme Gigabit Ethernet #7"),
         {}},
        {"a key of 20 characters: 20 bytes, length 20",
         u"BRCM_ASF_TABLE:OperatorKey",
         Text(u""),
         Variant::Bstr(kKey20),
         true,
         Variant::I4(0),
         Variant::Bstr(kKey20),
         {{kRsp, 5, Ascii("ABCDEFGHIJKLMNOPQRST", 20)}, {kRsp, 4, Le32(20)}}},
        {"a key of 21 characters is refused: it would be cut",
         u"BRCM_ASF_TABLE:AdminKey",
         Text(u""),
         Variant::Bstr(kKey21),
         false,
         Variant::I4(0),
         Text(u""),
         {}},
        {"a password of 65 characters is refused: it would be cut",
         u"BRCM_DASH:AdminPasswd",
         Text(u"old-pass"),
         Variant::Bstr(std::u16string(65, u'p')),
         false,
         Variant::I4(0),
         Text(u"old-pass"),
         {{kAccount, 3, Ascii("old-pass", 64)}},
         1,
         [](DashSettings& s) { s.account.SetText("password", "old-pass"); }},
        {"a password holding NUL is refused: it would end there",
         u"BRCM_DASH:AdminPasswd",
         Text(u""),
         Variant::Bstr(std::u16string(u"pass\0word", 9)),
         false,
         Variant::I4(0),
         Text(u""),
         {}},
        {"the generation key: no old key kept",
         u"BRCM_ASF_TABLE:GenerationKey",
         Text(u"previous-key"),
         Text(u"gen"),
         true,
         Variant::I4(0),
         Text(u"gen"),
         {{kRsp, 3, Ascii("gen", 20)}, {kRsp, 2, Le32(3)}},
         1,
         [](DashSettings& s) {
             // A 12-byte previous key with length 12. Setting "gen" must write 3 bytes and 17
             // zeros over it plus a length of 3, so no byte of the old key survives. The old value
             // stays the preset I4(0), as it does for every key.
             const std::string key = "previous-key";
             s.rsp.SetBytes("generationKey",
                            {reinterpret_cast<const uint8_t*>(key.data()), key.size()});
             s.rsp.SetNumber("generationKeyLength", 12);
         }},
        {"RemoteFunction is the operator rights, signed",
         u"BRCM_ASF_TABLE:RemoteFunction",
         Variant::I4(0),
         Variant::I4(5),
         true,
         Variant::I4(0),
         Variant::I4(5),
         {{kRsp, 6, Le32(5)}}},
        {"AdminRights",
         u"BRCM_ASF_TABLE:AdminRights",
         Variant::I4(15),
         Variant::I4(-1),
         true,
         Variant::I4(15),
         Variant::I4(-1),
         {{kRsp, 9, Le32(0xFFFFFFFF)}}},
        {"AdminPasswd with flags 2 reads empty; its set makes them 3, still empty",
         u"BRCM_DASH:AdminPasswd",
         Text(u""),
         Text(u"s3cret-pass"),
         true,
         Variant::I4(0),
         Text(u""),
         {{kAccount, 1, Le32(3)}, {kAccount, 3, Ascii("s3cret-pass", 64)}},
         2},
        {"AdminPasswd of an account in use",
         u"BRCM_DASH:AdminPasswd",
         Text(u"old-pass"),
         Text(u"n3w-pass"),
         true,
         Variant::I4(0),
         Text(u"n3w-pass"),
         {{kAccount, 1, Le32(1)}, {kAccount, 3, Ascii("n3w-pass", 64)}},
         1,
         [](DashSettings& s) { s.account.SetText("password", "old-pass"); }},
        {"AdminPasswd of a disabled account enables it",
         u"BRCM_DASH:AdminPasswd",
         Text(u""),
         Text(u"pw-pw-pw"),
         true,
         Variant::I4(0),
         Text(u"pw-pw-pw"),
         {{kAccount, 1, Le32(1)}, {kAccount, 3, Ascii("pw-pw-pw", 64)}},
         0},
        {"AccountUserName, only read",
         u"BRCM_DASH:AccountUserName",
         Text(u"Administrator"),
         Text(u"root"),
         true,
         Variant::I4(0),
         Text(u"Administrator"),
         {{kAccount, 2, Ascii("Administrator", 16)}}},
    };
    // Traced account cases. With flags 2 the password reads empty, and a set turns the flags to 3
    // while the get still answers empty. With flags 0, a set writes 1. A 65-character password, or
    // one holding a NUL, is refused, and the old password stays in tag 3.
    return cases;
}

// The configuration of a DASH case, as the adapter holds it before the run.
inline std::vector<uint8_t> DashConfiguration(const DashCase& c, const ScrambleKey& key,
                                              uint32_t capacity = 2048) {
    // Builds a configuration of `capacity` bytes. The records go into the chain in the order
    // written below: management, PET, IPv4, RSP, SMBus, the two accounts, then the two roles.
    ConfigBlob blob(capacity);
    DashSettings settings;
    // The administrator's account, instance 0, gets the case's flags before `adjust` runs, so an
    // adjust can still change them.
    settings.account = DashRecord(kUserAccountRecord, 0);
    settings.account.SetNumber("flags", c.adminFlags);
    if (c.adjust != nullptr) {
        c.adjust(settings);
    }
    // EXPECT rather than ASSERT, so a failed encode is reported and the rest of the configuration
    // is still built. Every record is encoded with `key`.
    EXPECT_EQ(EncodeRecord(blob, settings.management, -1, key), blob_result::kOk);
    EXPECT_EQ(EncodeRecord(blob, settings.pet, -1, key), blob_result::kOk);
    EXPECT_EQ(EncodeRecord(blob, settings.ipv4, -1, key), blob_result::kOk);
    EXPECT_EQ(EncodeRecord(blob, settings.rsp, -1, key), blob_result::kOk);
    EXPECT_EQ(EncodeRecord(blob, settings.smbus, 0, key), blob_result::kOk);
    EXPECT_EQ(EncodeRecord(blob, settings.account, 0, key), blob_result::kOk);
    // The operator, account 1, keeps the record's defaults.
    EXPECT_EQ(EncodeRecord(blob, DashRecord(kUserAccountRecord, 1), 1, key), blob_result::kOk);
    // Two role records: flags 1 as instance 0 and flags 0 as instance 1.
    for (uint8_t roleFlags : {1, 0}) {
        const uint8_t role[] = {1, 4, roleFlags, 0, 0, 0};
        EXPECT_EQ(blob.PutRecord(record_type::kRole, roleFlags == 1 ? 0 : 1, role, 0, key),
                  blob_result::kOk);
    }
    // Returns only the bytes the blob has used, not the whole capacity.
    return {blob.used().begin(), blob.used().end()};
}

}  // namespace orbhelm::test
