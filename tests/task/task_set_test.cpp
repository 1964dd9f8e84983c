// The set task on Broadcom ASF (vendor 1), which detection never reports on its own, so that no
// machine folder can show it: the keys decrypted and written into the adapter's ASF table, and
// what the adapter keeps read again from it. The other vendors run end to end in
// e2e/task_set_e2e_test.cpp.
#include <gtest/gtest.h>

#include "broadcom/bmapi_records.h"
#include "common/bytes.h"
#include "common/text.h"
#include "detect/asf_detector.h"
#include "events/combined_event.h"
#include "support/broadcom_adapters.h"
#include "support/test_pc.h"
#include "support/xml_helpers.h"
#include "task/task_processor.h"

namespace orbhelm {
namespace {

constexpr char16_t kGenerationCipher[] =
    u"92vX4w8KQpsaVZlmimmoTISbOfy4guo5xRnZMT4PYNx2tMZ3";  // GenerationKey-0001
constexpr char16_t kNotSet[] =
    u"Unable to set property to the required value: either an error occurred or the value was truncated during set operation.";

std::u16string Property(std::u16string_view name, std::u16string_view wmiPropName,
                        std::u16string_view value, std::u16string_view type = u"string") {
    return u"<property name=\"" + std::u16string(name) +
           u"\" adapter=\"brcm\" wmiClassName=\"BRCM_DRIVER\" wmiPropName=\"BRCM_ASF_TABLE:" +
           std::u16string(wmiPropName) + u"\" wmiDataType=\"" + std::u16string(type) +
           u"\" invClassGuid=\"C0FFEE00-0000-4000-8000-000000000001\" invColumn=\"c0\" value=\"" +
           std::u16string(value) + u"\"/>";
}

std::u16string Row(std::u16string_view name, std::u16string_view required,
                   std::u16string_view actual) {
    return u"<row c0=\"g\" c1=\"i\" c2=\"Keys\" c3=\"" + std::u16string(name) + u"\" c4=\"" +
           std::u16string(required) + u"\" c5=\"" + std::u16string(actual) + u"\" c6=\"-1\" c7=\"" +
           kNotSet + u"\" c8=\"00000000-0000-0000-0000-000000000000\" c9=\"\" c10=\"\" />\n";
}

std::u16string Status(std::u16string_view rows) {
    return u"<dataClass guid=\"DA85115E-6E65-47b9-AAAA-F1C97CABE4A0\">\n<data>\n<resource>\n" +
           std::u16string(rows) + u"</resource>\n</data>\n</dataClass>\n";
}

std::string TableText(const std::vector<uint8_t>& table, size_t offset) {
    auto start = table.begin() + static_cast<std::ptrdiff_t>(offset);
    return std::string(start, std::find(start, start + 20, 0));
}

class BroadcomAsfSet : public ::testing::Test {
protected:
    BroadcomAsfSet() {
        platform::host::BroadcomAdapter adapter = test::DashAdapter(7);
        adapter.capabilities = 1;  // ASF only
        pc_.machine.bmapi.present = true;
        pc_.machine.bmapi.adapters = {adapter};
    }

    // Runs the set task of the document's brcm properties; the event's body.
    std::u16string Set(std::u16string_view properties, bool expectedResult) {
        std::u16string text = u"<taskSet name=\"Keys\" taskGuid=\"g\" instanceGuid=\"i\"><schema>" +
                              std::u16string(properties) + u"</schema></taskSet>";
        std::unique_ptr<platform::XmlDomDocument> document;
        EXPECT_EQ(CreateXmlDocument(document), hresult::kOk);
        bool loaded = false;
        document->LoadXml(text, loaded);
        EXPECT_TRUE(loaded);
        processor_.DetectTaskType(*document);
        processor_.GetSchema().LoadSection(text, u"taskSet");
        std::unique_ptr<platform::XmlDomNodeList> nodes;
        document->SelectNodes(u"taskSet/schema/property[@adapter='brcm']", nodes);
        CCombinedEvent event;
        EXPECT_EQ(processor_.taskSet(*nodes, kVendorBroadcomAsf, event).allWritten, expectedResult);
        std::u16string body;
        event.BuildBody(body);
        return body;
    }

    platform::host::BroadcomAdapter& adapter() { return pc_.machine.bmapi.adapters[0]; }

    test::TestPc pc_;
    TaskProcessor processor_{{}, false};
};

// The generation key is decrypted before it is converted and written; an administrator key
// that does not decrypt is not written, and fails the task.
TEST_F(BroadcomAsfSet, KeysDecryptedOrNotWritten) {
    std::u16string body = Set(Property(u"b.GenKey", u"GenerationKey", kGenerationCipher) +
                                  Property(u"b.AdminKey", u"AdminKey", u"not base64!") +
                                  Property(u"b.EnableASF", u"EnableASF", u"True", u"bool"),
                              false);
    EXPECT_EQ(body,
              u"<body><inventory>"
              u"\t<dataClass guid=\"afd8db5e-d090-4076-8698-337e559b786e\">\n<data>\n"
              u"<resource resourceRef=\"1\">\n<row c0=\"" +
                  std::u16string(kGenerationCipher) +
                  u"\" c1=\"\" c2=\"\" />\n</resource>\n</data>\n</dataClass>\n" +
                  Status(Row(u"b.AdminKey", u"", u"")) + u"</inventory></body>");
    EXPECT_TRUE(adapter().asfTableWritten);
    EXPECT_EQ(TableText(adapter().asfTable, BmapiAsfTable::kGenerationKey), "GenerationKey-0001");
    EXPECT_EQ(ByteReader(adapter().asfTable).U32Le(BmapiAsfTable::kGenerationKeyLength), 18u);
    EXPECT_EQ(TableText(adapter().asfTable, BmapiAsfTable::kAdminKey), "");
    EXPECT_EQ(adapter().asfTable[BmapiAsfTable::kGuiConfig] & 1, 1);
}

// What cannot be written whole is not written: a key that is absent, blank, does not decrypt,
// holds U+0000, lies outside code page 1252 or is longer than its 20 bytes; a number whose text
// is not wholly a decimal number within its byte. Each has its row (a key's without values),
// the table keeps its old bytes, and the task fails.
TEST_F(BroadcomAsfSet, OnlyWholeValuesAreWritten) {
    struct Case {
        std::string title;
        std::u16string name;
        std::u16string wmiPropName;
        std::optional<std::u16string> plainText;  // of a key, encrypted for the document
        std::u16string value;                     // otherwise
        std::u16string type;
        std::u16string required;  // in the row
    };
    const Case cases[] = {
        {"an empty key", u"b.AdminKey", u"AdminKey", std::nullopt, u"", u"", u""},
        {"a blank key", u"b.AdminKey", u"AdminKey", std::nullopt, u"   ", u"", u""},
        {"a key of blanks", u"b.AdminKey", u"AdminKey", u"  ", u"", u"", u""},
        {"a key holding U+0000", u"b.AdminKey", u"AdminKey", std::u16string(u"Admin\0Key", 9), u"",
         u"", u""},
        {"a key outside code page 1252", u"b.AdminKey", u"AdminKey", u"\u03A9-Key", u"", u"", u""},
        {"a key of 21 characters", u"b.AdminKey", u"AdminKey", u"ABCDEFGHIJKLMNOPQRSTU", u"", u"",
         u""},
        {"NaN as int", u"b.Retransmit", u"PetRetransmit", std::nullopt, u"NaN", u"int", u"NaN"},
        {"12abc as int", u"b.Retransmit", u"PetRetransmit", std::nullopt, u"12abc", u"int",
         u"12abc"},
        {"1e3 as text", u"b.Retransmit", u"PetRetransmit", std::nullopt, u"1e3", u"", u"1e3"},
        {"0x10 as text", u"b.Retransmit", u"PetRetransmit", std::nullopt, u"0x10", u"", u"0x10"},
        {"256 in a byte", u"b.Retransmit", u"PetRetransmit", std::nullopt, u"256", u"int", u"256"},
        {"blanks as int", u"b.Retransmit", u"PetRetransmit", std::nullopt, u"  ", u"int", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        adapter().asfTable.assign(BmapiAsfTable::kSize, 0);
        std::copy_n("Old-Admin", 9, adapter().asfTable.begin() + BmapiAsfTable::kAdminKey);
        adapter().asfTable[BmapiAsfTable::kAdminKeyLength] = 9;
        adapter().asfTable[BmapiAsfTable::kPetRetransmit] = 10;
        std::vector<uint8_t> before = adapter().asfTable;
        const std::u16string value = c.plainText ? processor_.EncryptString(*c.plainText) : c.value;
        std::u16string body = Set(Property(c.name, c.wmiPropName, value, c.type), false);
        EXPECT_NE(body.find(Status(Row(c.name, c.required, u""))), std::u16string::npos)
            << ToUtf8(body);
        before[BmapiAsfTable::kVersion] = adapter().asfTable[BmapiAsfTable::kVersion];
        EXPECT_EQ(adapter().asfTable, before);  // written again or not, as it was
    }

    // Whole values are written.
    std::u16string body = Set(
        Property(u"b.AdminKey", u"AdminKey", processor_.EncryptString(u"ABCDEFGHIJKLMNOPQRST")) +
            Property(u"b.Retransmit", u"PetRetransmit", u"255"),
        true);
    EXPECT_EQ(body.find(u"DA85115E"), std::u16string::npos) << ToUtf8(body);
    EXPECT_EQ(TableText(adapter().asfTable, BmapiAsfTable::kAdminKey), "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(adapter().asfTable[BmapiAsfTable::kPetRetransmit], 255);
}

// An adapter that refuses the table keeps its old one: the flush is reported, and the check,
// which reads the table again, shows every change as not taken (a key without its values).
TEST_F(BroadcomAsfSet, RefusedTableShowsAsDifferences) {
    adapter().statuses.Set(platform::host::BmapiCall::SetAsfTable, 31);
    std::u16string body = Set(Property(u"b.GenKey", u"GenerationKey", kGenerationCipher) +
                                  Property(u"b.EnableASF", u"EnableASF", u"True", u"bool"),
                              false);
    EXPECT_NE(body.find(Status(Row(u"", u"", u"") + Row(u"b.GenKey", u"", u"") +
                               Row(u"b.EnableASF", u"1", u"0"))),
              std::u16string::npos)
        << ToUtf8(body);
    EXPECT_FALSE(adapter().asfTableWritten);
    EXPECT_EQ(TableText(adapter().asfTable, BmapiAsfTable::kGenerationKey), "");
}

}  // namespace
}  // namespace orbhelm
