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
        EXPECT_EQ(processor_.taskSet(*nodes, kVendorBroadcomAsf, event), expectedResult);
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
