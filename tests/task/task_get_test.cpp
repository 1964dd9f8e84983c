// The get task on PCs built in code, where the sample machines cannot go: a Broadcom ASF
// adapter (vendor 1, which detection never reports), parallel arrays of unequal length, column
// names that are no attribute names, and a DASH adapter that cannot be prepared. The runs on
// the sample machines are in e2e/task_get_e2e_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>

#include "broadcom/bmapi_records.h"
#include "common/text.h"
#include "detect/asf_detector.h"
#include "events/combined_event.h"
#include "support/broadcom_adapters.h"
#include "support/strict_xml.h"
#include "support/test_pc.h"
#include "support/test_wmi.h"
#include "support/xml_helpers.h"
#include "task/get_task_rows.h"
#include "task/task_processor.h"

namespace orbhelm {
namespace {

using platform::host::WmiClass;
using namespace platform::cim_type;

// Each test gets its own TestPc: the test fills its machine with adapters or WMI classes before
// Run, and the checks read its debug output afterwards.
class GetTask : public ::testing::Test {
protected:
    // Trace level 4 is set before any Run, and the messages checked below are read from the output
    // written at this level.
    void SetUp() override { pc_.SetTraceLevel(4); }

    // Runs the get task of the document's taskGet section for the vendor; the data classes it
    // gathered, in order.
    std::vector<std::u16string> Run(const std::u16string& properties, uint32_t vendor,
                                    bool expectedResult = true) {
        // The same text feeds both the DOM, whose property nodes taskGet walks, and a fresh
        // processor's schema, which is loaded under the taskGet section before the call.
        const std::u16string xml = u"<taskGet><schema>" + properties + u"</schema></taskGet>";
        std::unique_ptr<platform::XmlDomDocument> document;
        EXPECT_EQ(CreateXmlDocument(document), hresult::kOk);
        bool loaded = false;
        document->LoadXml(xml, loaded);
        EXPECT_TRUE(loaded);
        std::unique_ptr<platform::XmlDomNodeList> nodes;
        EXPECT_EQ(document->SelectNodes(u"taskGet/schema/property", nodes), hresult::kOk);
        TaskProcessor processor({}, false);
        processor.GetSchema().LoadSection(xml, u"taskGet");
        CCombinedEvent event;
        // Tests that expect the task to fail pass expectedResult false; the body is still built
        // and split either way.
        EXPECT_EQ(processor.taskGet(*nodes, vendor, event), expectedResult);
        std::u16string body;
        event.BuildBody(body);
        std::vector<std::u16string> dataClasses;
        // Each piece runs from <dataClass through the 13 characters of </dataClass> and its
        // newline, so every returned string keeps its closing tag and newline, and the search
        // resumes after it.
        for (size_t at = body.find(u"<dataClass"); at != std::u16string::npos;) {
            size_t end = body.find(u"</dataClass>\n", at) + 13;
            dataClasses.push_back(body.substr(at, end - at));
            at = body.find(u"<dataClass", end);
        }
        return dataClasses;
    }

    bool Traced(std::u16string_view text) const { return pc_.Traced(text); }

    test::TestPc pc_;
};

// A property element: its name, where it is read (the attributes between) and where reported.
std::u16string Property(std::u16string_view name, std::u16string_view place,
                        std::u16string_view wmiPropName, std::u16string_view guid,
                        std::u16string_view column) {
    // With name n, place adapter="x", wmiPropName P, guid G and column c0 this gives <property
    // name="n" adapter="x" wmiPropName="P" invClassGuid="G" invColumn="c0"/>; the element always
    // ends in "/>", which the tests rely on when they insert an attribute two characters from the
    // end.
    return u"<property name=\"" + std::u16string(name) + u"\" " + std::u16string(place) +
           u" wmiPropName=\"" + std::u16string(wmiPropName) + u"\" invClassGuid=\"" +
           std::u16string(guid) + u"\" invColumn=\"" + std::u16string(column) + u"\"/>";
}

std::u16string BroadcomProperty(std::u16string_view name, std::u16string_view wmiPropName,
                                std::u16string_view guid, std::u16string_view column = u"") {
    // The column defaults to empty, as for the rights properties, whose rows come out with columns
    // c0 to c3 whatever the property says.
    return Property(name, u"adapter=\"brcm\" wmiClassName=\"BRCM_DRIVER\"", wmiPropName, guid,
                    column);
}

// Under kRights the rights come out as one row per function and role, as the expectations below
// show, while kSettings collects plain values into one row keyed by invColumn.
constexpr char16_t kRights[] = u"DB24F51E-DDAA-4d02-8B67-3565F29FEED8";
constexpr char16_t kSettings[] = u"3E7A1C54-8B20-4F6D-9A13-5C2E8D4B7F01";

// Vendor 1 reads the ASF table: the rights in the fourth byte of their words, the key
// encrypted, a DASH property passed over.
TEST_F(GetTask, BroadcomAsfAdapter) {
    platform::host::BroadcomAdapter adapter = test::DashAdapter(7);
    adapter.capabilities = 0x1;
    // Operator rights 5 is 0101 in binary, so PowerUp (1) and PowerReset (4) get c2=1 and Reset
    // and PowerDown get 0; the administrator's 0x0A is 1010, which gives the other two.
    adapter.asfTable[539] = 5;     // operator rights
    adapter.asfTable[543] = 0x0A;  // administrator rights
    // This byte gives EnableASF its c0="1".
    adapter.asfTable[188] = 0x01;  // ASF on
    const std::string key = "GenKey-0x5A17";
    // The key's length, 13, goes at 464 and its characters from 468 on.
    adapter.asfTable[464] = static_cast<uint8_t>(key.size());
    std::copy(key.begin(), key.end(), adapter.asfTable.begin() + 468);
    // Marking BMAPI present and adding the adapter gives taskGet one Broadcom adapter to read.
    pc_.machine.bmapi.present = true;
    pc_.machine.bmapi.adapters.push_back(adapter);

    // dash.EnableHTTP names column c1, yet the settings row has no c1: the DASH property is passed
    // over for this vendor, as the trace below shows.
    std::vector<std::u16string> dataClasses =
        Run(BroadcomProperty(u"b.RemoteFunction", u"BRCM_ASF_TABLE:RemoteFunction", kRights) +
                BroadcomProperty(u"b.AdminRights", u"BRCM_ASF_TABLE:AdminRights", kRights) +
                BroadcomProperty(u"b.EnableASF", u"BRCM_ASF_TABLE:EnableASF", kSettings, u"c0") +
                BroadcomProperty(u"dash.EnableHTTP", u"BRCM_DASH:EnableHTTP", kSettings, u"c1") +
                BroadcomProperty(u"b.Key", u"BRCM_ASF_TABLE:GenerationKey", kSettings, u"c2"),
            kVendorBroadcomAsf);
    // This processor only computes the expected ciphertext, so the check needs EncryptString to
    // give the same text for the same input in a fresh processor.
    TaskProcessor processor({}, false);
    // Settings come first, then rights, although the rights properties lead the document.
    ASSERT_EQ(dataClasses.size(), 2u);
    EXPECT_EQ(
        dataClasses[0],
        test::DataClassOf(kSettings, u"<row c0=\"1\" c2=\"" +
                                         processor.EncryptString(u"GenKey-0x5A17") + u"\" />\n"));
    EXPECT_EQ(dataClasses[1],
              test::DataClassOf(kRights,
                                u"<row c0=\"1\" c1=\"PowerUp\" c2=\"1\" c3=\"Operator\"/>\n"
                                u"<row c0=\"2\" c1=\"Reset\" c2=\"0\" c3=\"Operator\"/>\n"
                                u"<row c0=\"4\" c1=\"PowerReset\" c2=\"1\" c3=\"Operator\"/>\n"
                                u"<row c0=\"8\" c1=\"PowerDown\" c2=\"0\" c3=\"Operator\"/>\n"
                                u"<row c0=\"1\" c1=\"PowerUp\" c2=\"0\" c3=\"Administrator\"/>\n"
                                u"<row c0=\"2\" c1=\"Reset\" c2=\"1\" c3=\"Administrator\"/>\n"
                                u"<row c0=\"4\" c1=\"PowerReset\" c2=\"0\" "
                                u"c3=\"Administrator\"/>\n"
                                u"<row c0=\"8\" c1=\"PowerDown\" c2=\"1\" "
                                u"c3=\"Administrator\"/>\n"));
    EXPECT_TRUE(Traced(
        u"TaskProcessor::taskGet: Dash property , but vendor is not capable:BRCM_DASH:EnableHTTP"));
    EXPECT_TRUE(Traced(u"BMApi - property 3"));
    // No debug line may carry the key in plain text, however many traces level 4 writes.
    for (const std::u16string& line : pc_.debugOutput()) {
        EXPECT_EQ(line.find(u"GenKey-0x5A17"), std::u16string::npos) << ToUtf8(line);
    }
}

// Without an adapter the ASF properties cannot be read: the rights give no row, the others
// empty columns.
TEST_F(GetTask, BroadcomAsfWithoutAdapter) {
    // No BMAPI and no adapter are set up on the machine here.
    std::vector<std::u16string> dataClasses =
        Run(BroadcomProperty(u"b.RemoteFunction", u"BRCM_ASF_TABLE:RemoteFunction", kRights) +
                BroadcomProperty(u"b.EnableASF", u"BRCM_ASF_TABLE:EnableASF", kSettings, u"c0"),
            kVendorBroadcomAsf);
    // The rights class is absent altogether, while the settings row still holds c0 with an empty
    // value.
    EXPECT_EQ(dataClasses,
              std::vector<std::u16string>{test::DataClassOf(kSettings, u"<row c0=\"\" />\n")});
    EXPECT_TRUE(Traced(u"TaskProcessor::taskGet: Unable to get the BMAPI property"));
}

// A DASH adapter whose configuration cannot be had: the task fails before any group.
TEST(GetTaskPreparation, DashAdapterThatCannotBePrepared) {
    // Each case builds its own TestPc and leaves the fixture out.
    struct Case {
        const char* name;
        bool withAdapter;
        std::u16string trace;
    };
    // The first case offers no adapter at all; the second offers DashAdapter(3), which the case
    // name calls an erased configuration, and taskGet fails while reading it.
    const Case cases[] = {
        {"no configuration", false,
         u"TaskProcessor::taskGet: unable to initialize the Broadcom/DASH network adapter"},
        {"an erased configuration", true,
         u"TaskProcessor::taskGet: unable to read the Broadcom/DASH network adapter"},
    };
    for (const Case& c : cases) {
        test::TestPc pc;
        pc.SetTraceLevel(4);
        if (c.withAdapter) {
            pc.machine.bmapi.present = true;
            pc.machine.bmapi.adapters.push_back(test::DashAdapter(3));
        }
        std::unique_ptr<platform::XmlDomNodeList> nodes;
        std::unique_ptr<platform::XmlDomDocument> document;
        CreateXmlDocument(document);
        bool loaded = false;
        // The document holds no properties, so the failure comes from preparing the adapter, not
        // from any property.
        document->LoadXml(u"<taskGet/>", loaded);
        document->SelectNodes(u"taskGet/schema/property", nodes);
        TaskProcessor processor({}, false);
        CCombinedEvent event;
        EXPECT_FALSE(processor.taskGet(*nodes, kVendorBroadcomDash, event)) << c.name;
        // A failed preparation adds nothing to the event.
        EXPECT_EQ(event.GetCount(), 0) << c.name;
        EXPECT_NE(std::find(pc.debugOutput().begin(), pc.debugOutput().end(), c.trace),
                  pc.debugOutput().end())
            << c.name;
    }
}

// The provider's arrays as a WMI class of one instance.
void AddAlertService(platform::host::Machine& machine, Variant names, Variant ids,
                     Variant descriptions) {
    // Wraps the values as VT I4 array elements.
    auto uint32Array = [](std::vector<int32_t> values) {
        std::vector<Variant> elements;
        for (int32_t value : values) {
            elements.push_back(Variant::I4(value));
        }
        return Variant::Array(vt::kI4, std::move(elements));
    };
    // Instance values follow the property order: Name ASF, the given names and ids,
    // EnabledFunctionsIds {1}, SecuredFunctionsIds {1, 2}, adapters a1 to a3, the given
    // descriptions and Enable true. In the function rows the User c2 follows EnabledFunctionsIds
    // and the Administrator c2 follows SecuredFunctionsIds, so id 1 gives 1 and 1 and id 2 gives 0
    // and 1.
    test::AddWmiClass(
        machine, u"root\\CIMV2",
        WmiClass{u"IA_ASF_OOBAlertService",
                 {{u"Name", kString, true, {}},
                  {u"SupportedFunctions", kString | kFlagArray, false, {}},
                  {u"SupportedFunctionsIds", kUint32 | kFlagArray, false, {}},
                  {u"EnabledFunctionsIds", kUint32 | kFlagArray, false, {}},
                  {u"SecuredFunctionsIds", kUint32 | kFlagArray, false, {}},
                  {u"SupportedAdapters", kString | kFlagArray, false, {}},
                  {u"SupportedAdaptersDescription", kString | kFlagArray, false, {}},
                  {u"Enable", kBoolean, false, {}}},
                 {},
                 {test::Instance({Variant::Bstr(u"ASF"), std::move(names), std::move(ids),
                                  uint32Array({1}), uint32Array({1, 2}),
                                  test::StringArray({u"a1", u"a2", u"a3"}), std::move(descriptions),
                                  Variant::Bool(true)})}});
}

// Intel properties are read from IA_ASF_OOBAlertService, the class AddAlertService registers.
std::u16string IntelProperty(std::u16string_view name, std::u16string_view wmiPropName,
                             std::u16string_view guid, std::u16string_view column) {
    return Property(name,
                    u"adapter=\"intel\" wmiNamespace=\"root/CIMV2\" "
                    u"wmiClassName=\"IA_ASF_OOBAlertService\"",
                    wmiPropName, guid, column);
}

// kFunctions gives one row per function and role, kArrays one row per array element.
constexpr char16_t kFunctions[] = u"ACB6EECA-AC17-4ca9-A046-77165C0EFED9";
constexpr char16_t kArrays[] = u"81925570-d7ed-4e4e-87e4-8c4a293ac4d9";

// Arrays read side by side end with the shortest; a function name is escaped once.
TEST_F(GetTask, ParallelArraysStopAtTheShortest) {
    // There are two names, three ids and two descriptions against three adapters, so the functions
    // stop at two rows per role and the adapters at two rows.
    AddAlertService(pc_.machine, test::StringArray({u"Reset & <Power>", u"Power Up"}),
                    Variant::Array(vt::kI4, {Variant::I4(1), Variant::I4(2), Variant::I4(3)}),
                    test::StringArray({u"first", u"second"}));
    // i.Enable reads a single value into the array class, and its column c2 comes out empty in
    // every row.
    std::vector<std::u16string> dataClasses =
        Run(IntelProperty(u"i.EnabledFunctions", u"EnabledFunctions", kFunctions, u"c0") +
                IntelProperty(u"i.SupportedAdapters", u"SupportedAdapters", kArrays, u"c0") +
                IntelProperty(u"i.Descriptions", u"SupportedAdaptersDescription", kArrays, u"c1") +
                IntelProperty(u"i.Enable", u"Enable", kArrays, u"c2"),
            kVendorIntel);
    // kArrays comes out first even though kFunctions is named first in the document, and the name
    // with & and angle brackets is escaped once, not twice.
    EXPECT_EQ(dataClasses,
              (std::vector<std::u16string>{
                  test::DataClassOf(kArrays,
                                    u"<row c0=\"a1\" c1=\"first\" c2=\"\" />\n"
                                    u"<row c0=\"a2\" c1=\"second\" c2=\"\" />\n"),
                  test::DataClassOf(
                      kFunctions,
                      u"<row c0=\"1\" c1=\"Reset &amp; &lt;Power&gt;\" c2=\"1\" "
                      u"c3=\"User\"/>\n"
                      u"<row c0=\"2\" c1=\"Power Up\" c2=\"0\" c3=\"User\"/>\n"
                      u"<row c0=\"1\" c1=\"Reset &amp; &lt;Power&gt;\" c2=\"1\" "
                      u"c3=\"Administrator\"/>\n"
                      u"<row c0=\"2\" c1=\"Power Up\" c2=\"1\" c3=\"Administrator\"/>\n")}));
}

// A secret read from WMI leaves encrypted, element by element, its text value empty.
TEST_F(GetTask, SecretArrayElementsAreEncrypted) {
    // Names and ids are empty here; only the adapters and descriptions are read.
    AddAlertService(pc_.machine, test::StringArray({}), test::StringArray({}),
                    test::StringArray({u"first", u"second"}));
    // The name b.AdminKey makes the property secret and encrypted, so each description is
    // encrypted on its own.
    std::u16string secret =
        IntelProperty(u"b.AdminKey", u"SupportedAdaptersDescription", kArrays, u"c1");
    // Inserting before the closing /> adds invFormattedColumn c2, which comes out empty for the
    // secret.
    secret.insert(secret.size() - 2, u" invFormattedColumn=\"c2\"");
    std::vector<std::u16string> dataClasses =
        Run(IntelProperty(u"i.SupportedAdapters", u"SupportedAdapters", kArrays, u"c0") + secret,
            kVendorIntel);
    TaskProcessor processor({}, false);
    EXPECT_EQ(dataClasses,
              std::vector<std::u16string>{test::DataClassOf(
                  kArrays, u"<row c0=\"a1\" c1=\"" + processor.EncryptString(u"first") +
                               u"\" c2=\"\" />\n<row c0=\"a2\" c1=\"" +
                               processor.EncryptString(u"second") + u"\" c2=\"\" />\n")});
    // The plain description must appear in no debug line.
    for (const std::u16string& line : pc_.debugOutput()) {
        EXPECT_EQ(line.find(u"second"), std::u16string::npos) << ToUtf8(line);
    }
}

// A function name longer than the row buffer is written whole: a row cut short would leave its
// attribute open.
TEST_F(GetTask, LongFunctionNameIsNotCut) {
    const std::u16string name(1100, u'F');
    AddAlertService(pc_.machine, test::StringArray({name}),
                    Variant::Array(vt::kI4, {Variant::I4(7)}), test::StringArray({}));
    std::vector<std::u16string> dataClasses = Run(
        IntelProperty(u"i.EnabledFunctions", u"EnabledFunctions", kFunctions, u"c0"), kVendorIntel);
    // Id 7 is neither enabled nor secured, so both rows carry c2=0 and the full 1100-character
    // name.
    EXPECT_EQ(dataClasses, std::vector<std::u16string>{test::DataClassOf(
                               kFunctions, u"<row c0=\"7\" c1=\"" + name +
                                               u"\" c2=\"0\" c3=\"User\"/>\n<row c0=\"7\" c1=\"" +
                                               name + u"\" c2=\"0\" c3=\"Administrator\"/>\n")});
}

// A column name from the task goes into the row only when it is an attribute name: anything
// else would break the fragment or add attributes to the row.
TEST_F(GetTask, ColumnNamesThatAreNoAttributeNames) {
    // All arrays are empty, because the test reads only the scalars Enable and Name.
    AddAlertService(pc_.machine, test::StringArray({}), test::StringArray({}),
                    test::StringArray({}));
    const std::u16string guid = u"D2A030AD-0D66-43b2-A11A-D0AC246E8FF9";
    std::vector<std::u16string> dataClasses =
        Run(IntelProperty(u"i.Enable", u"Enable", guid, u"c0&quot; c9=&quot;1") +
                IntelProperty(u"i.Name", u"Name", guid, u"") +
                IntelProperty(u"i.Again", u"Enable", guid, u"x_1.b-2"),
            kVendorIntel);
    EXPECT_EQ(dataClasses,
              std::vector<std::u16string>{test::DataClassOf(guid, u"<row x_1.b-2=\"1\" />\n")});
    EXPECT_TRUE(
        Traced(u"TaskProcessor::taskGet: column name \"c0&quot; c9=&quot;1\" is not an "
               u"attribute name"));
}

// Whatever the task's columns and the values read, a row is XML: a column is written once (the
// first property of it wins, the notice names the one left out), and the string that an array
// of character codes spells is escaped like any other text, characters XML does not allow
// written as U+FFFD.
TEST_F(GetTask, RowsAreXmlWhateverTheColumnsAndCodes) {
    // Wraps the codes as VT I4 elements for the SupportedFunctionsIds array.
    auto codes = [](std::vector<int32_t> values) {
        std::vector<Variant> elements;
        for (int32_t value : values) {
            elements.push_back(Variant::I4(value));
        }
        return Variant::Array(vt::kI4, std::move(elements));
    };
    // Read as one value into c0, the id array becomes the string its codes spell. In the first
    // case 60 98 32 120 61 34 49 34 62 38 spell <b x="1">&, which is written with entities, and
    // the 0 ends the string, so the 65 after it never appears.
    const std::u16string codesProperty =
        IntelProperty(u"i.Codes", u"SupportedFunctionsIds", kSettings, u"c0");
    std::u16string formattedOnItself = IntelProperty(u"i.Enable", u"Enable", kSettings, u"c0");
    // Its invFormattedColumn is its own c0, so the property meets its column a second time: c0
    // keeps 1, and the notice names i.Enable itself.
    formattedOnItself.insert(formattedOnItself.size() - 2, u" invFormattedColumn=\"c0\"");
    struct Case {
        const char* name;
        Variant codes;
        std::u16string properties;
        std::u16string row;
        std::u16string notice;  // empty: none
    };
    // Among the codes XML does not allow, 1 and 0x1F become U+FFFD while the tab 9 stays, and
    // 0xFFFE and 0xD800 (a high surrogate followed by 66) become U+FFFD too. 0xD83D with 0xDE00 is
    // a valid pair and stays, but the lone 0xDC00 does not. With two properties on c0, i.Enable
    // wins, i.Name gets the notice, and i.Again still fills c1 with ASF.
    const Case cases[] = {
        {"character codes spelling markup", codes({60, 98, 32, 120, 61, 34, 49, 34, 62, 38, 0, 65}),
         codesProperty, u"c0=\"&lt;b x=&quot;1&quot;&gt;&amp;\" ", u""},
        {"character codes XML does not allow", codes({1, 65, 0xFFFE, 0xD800, 66, 0x1F, 9}),
         codesProperty, u"c0=\"\uFFFDA\uFFFD\uFFFDB\uFFFD\t\" ", u""},
        {"a surrogate pair of codes", codes({0xD83D, 0xDE00, 0xDC00}), codesProperty,
         u"c0=\"\xD83D\xDE00\uFFFD\" ", u""},
        {"one column for two properties: the first wins", codes({}),
         IntelProperty(u"i.Enable", u"Enable", kSettings, u"c0") +
             IntelProperty(u"i.Name", u"Name", kSettings, u"c0") +
             IntelProperty(u"i.Again", u"Name", kSettings, u"c1"),
         u"c0=\"1\" c1=\"ASF\" ",
         u"TaskProcessor::taskGet: column c0 written already, property i.Name left out of it"},
        {"a property whose formatted column is its own column", codes({}), formattedOnItself,
         u"c0=\"1\" ",
         u"TaskProcessor::taskGet: column c0 written already, property i.Enable left out of it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestPc pc;
        pc.SetTraceLevel(4);
        // Each case has a TestPc of its own, so its notices are counted alone.
        AddAlertService(pc.machine, test::StringArray({}), c.codes, test::StringArray({}));
        std::vector<std::u16string> dataClasses = Run(c.properties, kVendorIntel);
        EXPECT_EQ(dataClasses.size(), 1u);
        // Skipping on a wrong count keeps dataClasses[0] from being read when nothing came out.
        if (dataClasses.size() != 1) {
            continue;
        }
        EXPECT_EQ(dataClasses[0], test::DataClassOf(kSettings, u"<row " + c.row + u"/>\n"));
        // Besides matching the exact text, the class must parse as XML.
        EXPECT_EQ(test::XmlWellFormednessError(dataClasses[0]), std::nullopt);
        // Exactly one written-already notice is expected when the case names one, and none
        // otherwise.
        auto notices = std::count_if(
            pc.debugOutput().begin(), pc.debugOutput().end(), [](const std::u16string& line) {
                return line.find(u"written already") != std::u16string::npos;
            });
        EXPECT_EQ(notices, c.notice.empty() ? 0 : 1);
        if (!c.notice.empty()) {
            EXPECT_NE(std::find(pc.debugOutput().begin(), pc.debugOutput().end(), c.notice),
                      pc.debugOutput().end());
        }
    }
}

}  // namespace
}  // namespace orbhelm
