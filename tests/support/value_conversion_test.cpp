/*
 * Tests for the conversions between WMI values and the texts of a property record. ValueText
 * renders a Variant for output, and ConvertText and PrepareValue turn a task's text into the typed
 * value to write. HoldsWholeNumbers checks that such a text is fully numeric, and IsInArray
 * searches an array. FormatWithUnits scales a number into the fitting unit of a schema's
 * conversion section. Every test runs on the fixture's TestPc, whose debugger output shows what
 * ValueText traces when it converts an array.
 */
#include "support/value_conversion.h"

#include <gtest/gtest.h>

#include "common/date_time.h"
#include "common/text.h"
#include "support/test_pc.h"
#include "support/wmi_connection.h"

namespace orbhelm {
namespace {

// Builds an I4 array from plain numbers, used below both as character codes and as parsed task
// values.
Variant IntArray(std::vector<int32_t> numbers) {
    std::vector<Variant> elements;
    for (int32_t number : numbers) {
        elements.push_back(Variant::I4(number));
    }
    return Variant::Array(vt::kI4, std::move(elements));
}

// Builds a BSTR array. With no texts it is an empty BSTR array, which PrepareValue also gives for
// an empty array text of type int.
Variant Texts(std::vector<std::u16string> texts) {
    std::vector<Variant> elements;
    for (std::u16string& text : texts) {
        elements.push_back(Variant::Bstr(std::move(text)));
    }
    return Variant::Array(vt::kBstr, std::move(elements));
}

class ValueConversionTest : public ::testing::Test {
protected:
    test::TestPc pc_;
};

TEST_F(ValueConversionTest, ValueTextOfEachType) {
    double date = 0;
    // The variant time of 2009-03-01 14:05:09, so the Date case below can show it printed
    // unshifted.
    ASSERT_TRUE(SystemTimeToVariantTime({2009, 3, 0, 1, 14, 5, 9, 0}, date));
    struct Case {
        Variant value;
        bool asCharacter;
        std::u16string text;
    };
    // Integer arrays are read as character codes up to the first zero, so 72,105,0,65 gives "Hi"
    // and the 65 is never used. String arrays are joined up to the first empty element. Texts are
    // XML-escaped and lose trailing spaces but keep a leading space and an inner tab. A UI4 prints
    // as signed 32-bit: 4000000000 - 4294967296 = -294967296. As a character, 0x10048 keeps its
    // low 16 bits, 0x48, which is H, and 0 gives no text.
    const Case cases[] = {
        {IntArray({72, 105, 0, 65}), false, u"Hi"},
        {Variant::Array(vt::kUi1, {Variant::Ui1('O'), Variant::Ui1('K')}), false, u"OK"},
        {Texts({u"a<", u"b", u"", u"c"}), false, u"a&lt;b"},
        {Variant::Bool(true), false, u"1"},
        {Variant::Bool(false), false, u"0"},
        {Variant::Bstr(u"a<b  "), false, u"a&lt;b"},
        {Variant::Bstr(u" \"x\"\t "), false, u" &quot;x&quot;\t"},
        {Variant::I4(-5), false, u"-5"},
        {Variant::Integer(vt::kUi4, 4000000000), false, u"-294967296"},
        {Variant::I4(0x10048), true, u"H"},  // the low 16 bits
        {Variant::I4(0), true, u""},
        {Variant::Date(date), false, u"2009-03-01T14:05:09"},
        {Variant(), false, u""},
        {Variant::Null(), false, u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ValueText(c.value, c.asCharacter), c.text) << "type " << c.value.type();
    }
    // VariantToText writes a true boolean as True, where ValueText writes 1.
    EXPECT_EQ(WmiConnection::VariantToText(Variant::Bool(true)), u"True");
}

TEST_F(ValueConversionTest, ArraysReportTheirConversionToTheDebugger) {
    // Each element converted is traced on its own line, and so is the result, after the label
    // line.
    EXPECT_EQ(ValueText(IntArray({72, 105})), u"Hi");
    EXPECT_EQ(pc_.debugOutput(), (std::vector<std::u16string>{
                                     u"Convert WMI Array to string",
                                     u"Convert wmi int to char (int as char code)",
                                     u"Convert wmi int to char (int as char code)",
                                     u"Conversion result: ",
                                     u"Hi",
                                 }));
}

TEST_F(ValueConversionTest, ConvertTextByDataType) {
    struct Case {
        std::u16string text;
        std::u16string dataType;
        Variant value;
    };
    // ConvertText chooses by the data type name in any letter case. Bool and Boolean give true
    // only for the text true, in any case. Int reads a leading decimal after spaces, gives 0 when
    // there is none and stops at 2147483647. Any other type, including uint32 and an empty one,
    // keeps the text as a BSTR.
    const Case cases[] = {
        {u"TRUE", u"Boolean", Variant::Bool(true)},
        {u"true", u"bool", Variant::Bool(true)},
        {u"yes", u"bool", Variant::Bool(false)},
        {u"12abc", u"int", Variant::I4(12)},
        {u"  -7", u"INT", Variant::I4(-7)},
        {u"abc", u"int", Variant::I4(0)},
        {u"99999999999", u"int", Variant::I4(2147483647)},
        {u"5", u"uint32", Variant::Bstr(u"5")},
        {u"5", u"", Variant::Bstr(u"5")},
        {u"x", u"string", Variant::Bstr(u"x")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConvertText(c.text, c.dataType), c.value)
            << ToUtf8(c.text) << " as " << ToUtf8(c.dataType);
    }
}

TEST_F(ValueConversionTest, PrepareValueForScalarsAndArrays) {
    struct Case {
        std::u16string text;
        int32_t wmiArray;
        std::u16string dataType;
        Variant value;
    };
    // With wmiArray set, the text is split on commas and empty items are dropped, so 1,,3 gives
    // two elements. An empty or all-comma text gives an empty BSTR array whatever the type, and a
    // boolean array gives an empty Variant.
    const Case cases[] = {
        {u"TRUE", 0, u"boolean", Variant::Bool(true)},
        {u"42", 0, u"int", Variant::I4(42)},
        {u"eth0", 0, u"string", Variant::Bstr(u"eth0")},
        {u"1,,3", 1, u"int", IntArray({1, 3})},
        {u"1,,3", 1, u"INT", IntArray({1, 3})},
        {u",a,b,", 1, u"string", Texts({u"a", u"b"})},
        {u"", 1, u"int", Texts({})},
        {u",,", 1, u"string", Texts({})},
        {u"1,0", 1, u"boolean", Variant()},
    };
    for (const Case& c : cases) {
        PropertyRecord record;
        record.value = Variant::Bstr(c.text);
        record.wmiArray = c.wmiArray;
        record.wmiDataType = c.dataType;
        PrepareValue(record);
        EXPECT_EQ(record.value, c.value) << ToUtf8(c.text) << " as " << ToUtf8(c.dataType);
    }
    // A value that is not a BSTR is left as it is, even when its data type says string.
    PropertyRecord read;
    read.value = Variant::I4(3);
    read.wmiDataType = u"string";
    PrepareValue(read);
    EXPECT_EQ(read.value, Variant::I4(3));  // only the task's text is converted
}

// ConvertText reads a leading number; what a set task writes must be wholly numbers.
TEST_F(ValueConversionTest, HoldsWholeNumbersOnlyForWholeDecimalTexts) {
    struct Case {
        Variant value;
        int32_t wmiArray;
        std::u16string dataType;
        bool whole;
    };
    // An int scalar must be a whole decimal that fits 32 bits: -2147483648 passes and 2147483648
    // fails, and so do hex, exponent, trailing letters, empty and blank texts. Array items must
    // each be whole with no spaces, but empty items and an empty text pass. The string and bool
    // texts here pass, and so does a value that is not text.
    const Case cases[] = {
        {Variant::Bstr(u"42"), 0, u"int", true},
        {Variant::Bstr(u"-2147483648"), 0, u"INT", true},
        {Variant::Bstr(u"2147483648"), 0, u"int", false},
        {Variant::Bstr(u"NaN"), 0, u"int", false},
        {Variant::Bstr(u"0x10"), 0, u"int", false},
        {Variant::Bstr(u"1e3"), 0, u"int", false},
        {Variant::Bstr(u"12abc"), 0, u"int", false},
        {Variant::Bstr(u""), 0, u"int", false},
        {Variant::Bstr(u"  "), 0, u"int", false},
        {Variant::Bstr(u"1,,3"), 1, u"int", true},
        {Variant::Bstr(u""), 1, u"int", true},  // an empty array
        {Variant::Bstr(u"1,x,3"), 1, u"int", false},
        {Variant::Bstr(u"1, 3"), 1, u"int", false},
        {Variant::Bstr(u"NaN"), 0, u"string", true},
        {Variant::Bstr(u"maybe"), 0, u"bool", true},
        {Variant::I4(3), 0, u"int", true},  // read from the hardware, not the task's text
    };
    for (const Case& c : cases) {
        // Labels each failing case with its value, type and array flag.
        SCOPED_TRACE(ToUtf8(WmiConnection::VariantToText(c.value)) + " as " + ToUtf8(c.dataType) +
                     (c.wmiArray != 0 ? " array" : ""));
        PropertyRecord record;
        record.value = c.value;
        record.wmiArray = c.wmiArray;
        record.wmiDataType = c.dataType;
        EXPECT_EQ(HoldsWholeNumbers(record), c.whole);
    }
}

// A match needs the same Variant type as the elements IsInArray hands out: UI1 bytes match Uint 2
// but not I4 2. A value that is not an array contains nothing.
TEST_F(ValueConversionTest, IsInArrayComparesTheElementsAsHandedOut) {
    Variant bytes = Variant::Array(vt::kUi1, {Variant::Ui1(1), Variant::Ui1(2)});
    EXPECT_TRUE(IsInArray(bytes, Variant::Uint(2)));
    EXPECT_FALSE(IsInArray(bytes, Variant::I4(2)));  // another type is never equal
    EXPECT_FALSE(IsInArray(bytes, Variant::Uint(3)));
    EXPECT_TRUE(IsInArray(Texts({u"a", u"b"}), Variant::Bstr(u"b")));
    EXPECT_FALSE(IsInArray(Variant::I4(2), Variant::I4(2)));
}

// Loads three unit families: bytes; seconds with one entry whose factor is 0; and a unit with
// factor 1e-300, used to reach a number too long for the text.
class UnitsTest : public ValueConversionTest {
protected:
    UnitsTest() {
        EXPECT_TRUE(schema_.LoadSection(
            u"<r><schema/><conversion>"
            u"<unit baseUnit='B' name='B' toBaseUnit='1' maxSize='1024'/>"
            u"<unit baseUnit='B' name='KB' toBaseUnit='1024' maxSize='1048576'/>"
            u"<unit baseUnit='B' name='MB' toBaseUnit='1048576'/>"
            u"<unit baseUnit='s' name='broken' toBaseUnit='0' maxSize='60'/>"
            u"<unit baseUnit='s' name='s' toBaseUnit='1' maxSize='3600'/>"
            u"<unit baseUnit='s' name='h' toBaseUnit='3600'/>"
            u"<unit baseUnit='tiny' name='t' toBaseUnit='1e-300'/>"
            u"</conversion></r>",
            u"r"));
    }

    // Runs FormatWithUnits on a fresh record and returns only textValue, which stays empty when no
    // text is made.
    std::u16string Formatted(const Variant& value, std::u16string units) {
        PropertyRecord record;
        record.value = value;
        record.units = std::move(units);
        FormatWithUnits(record, &schema_);
        return record.textValue;
    }

    PropertySchema schema_;
};

TEST_F(UnitsTest, RangesAreHalfOpenAndContiguous) {
    EXPECT_EQ(Formatted(Variant::I4(2048), u"KB"), u"2 MB");
    EXPECT_EQ(Formatted(Variant::I4(3), u"KB"), u"3 KB");
    EXPECT_EQ(Formatted(Variant::Bstr(u"1.5"), u"KB"), u"1.50 KB");
    EXPECT_EQ(Formatted(Variant::I4(1024), u"B"), u"1 KB");
    EXPECT_EQ(Formatted(Variant::I4(1023), u"B"), u"1023 B");
    EXPECT_EQ(Formatted(Variant::I4(0), u"B"), u"0 B");
    EXPECT_EQ(Formatted(Variant::Bstr(u"1048575"), u"B"), u"1024.00 KB");
    EXPECT_EQ(Formatted(Variant::Bstr(u"4194304"), u"B"), u"4 MB");
    // An entry without a usable factor is left out; its range joins the next.
    EXPECT_EQ(Formatted(Variant::I4(30), u"s"), u"30 s");
    // With the factor-0 entry dropped, s covers everything below 3600 and h the rest, so 5400 s is
    // 1.5 h.
    EXPECT_EQ(Formatted(Variant::I4(5400), u"s"), u"1.50 h");
    // Naming the dropped unit itself gives no text.
    EXPECT_EQ(Formatted(Variant::I4(30), u"broken"), u"");
}

// No text comes for an unknown unit, a negative or non-numeric value, an array, an overlong number
// or a missing schema.
TEST_F(UnitsTest, NoTextWithoutUnitNumberOrRange) {
    EXPECT_EQ(Formatted(Variant::I4(5), u"GB"), u"");
    EXPECT_EQ(Formatted(Variant::I4(5), u"kb"), u"");  // unit names are exact
    EXPECT_EQ(Formatted(Variant::I4(-5), u"B"), u"");
    EXPECT_EQ(Formatted(Variant::Bstr(u"12abc"), u"B"), u"");
    EXPECT_EQ(Formatted(Variant::Array(vt::kI4, {Variant::I4(1)}), u"B"), u"");
    // A number that does not fit the text is not written at all.
    EXPECT_EQ(Formatted(Variant::Bstr(u"1e300"), u"t"), u"");
    // A null schema gives no text, even for a known unit and a plain number.
    PropertyRecord record;
    record.value = Variant::I4(5);
    record.units = u"B";
    FormatWithUnits(record, nullptr);
    EXPECT_EQ(record.textValue, u"");
}

}  // namespace
}  // namespace orbhelm
