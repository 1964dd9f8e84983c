/*
 * Checks PropertySchema, which loads the property records and unit table found under a root query
 * of an XML section, finds records by name, and groups a document's property nodes by inventory
 * class GUID. kSection packs in duplicate names, groups whose class names or namespaces differ,
 * and units with missing, repeated or partly numeric attributes, so each loading and grouping rule
 * shows in one place. Properties are replaced on each load, while unit groups build up across
 * loads and survive Clear.
 */
#include "support/property_schema.h"

#include <gtest/gtest.h>

#include "support/test_pc.h"
#include "support/xml_helpers.h"

namespace orbhelm {
namespace {

// The nine property elements give eight records, because the second i.Enable differs only in GUID
// and value so the test can tell which copy is kept. Among the units, Again repeats B's maxSize,
// NoFactor lacks toBaseUnit, NoBase lacks baseUnit, and the seconds units carry numbers with
// trailing junk.
constexpr char16_t kSection[] =
    u"<taskGet name='t'><schema>"
    u"<property name='i.Enable' adapter='intel' invClassGuid='D2A030AD' wmiNamespace='root/CIMV2' "
    u"  wmiClassName='IA_ASF_OOBAlertService' wmiPropName='Enable' wmiDataType='boolean' "
    u"  value='True' encrypted='TRUE' trimValue='FALSE' resultSendValues='False' "
    u"  resultCheckNewValue='no' wmiArray='true' units='KB' invColumn='c0' "
    u"  invFormattedColumn='c1' invColumnType='int' wmiPropValue='p' resultExpectedValue='x' "
    u"  unsupportedValue='u'>"
    u"  <value enum='1' qualifier='On'/><value enum='0' qualifier='Off'/>"
    u"  <value enum='1' qualifier='Again'/><value qualifier='None'/>"
    u"  <identifiers><identifier wmiPropName='Name'/><identifier wmiPropName='Id'/></identifiers>"
    u"</property>"
    u"<property name='i.Enable' adapter='intel' invClassGuid='other' value='False'/>"
    u"<property name='b.Key' adapter='brcm' invClassGuid='D2A030AD' wmiClassName='BRCM_DRIVER'/>"
    u"<property name='i.NoGroup' adapter='intel' wmiClassName='IA_ASF_RSP'/>"
    u"<property name='i.Mixed1' invClassGuid='65365570' wmiNamespace='root/A' "
    u"  wmiClassName='ClassA'/>"
    u"<property name='i.Mixed2' invClassGuid='65365570' wmiNamespace='root/B' "
    u"  wmiClassName='ClassB'/>"
    u"<property name='i.Same1' invClassGuid='81925570' wmiNamespace='root/A' "
    u"  wmiClassName='classa'/>"
    u"<property name='i.Same2' invClassGuid='81925570' wmiNamespace='root/B' "
    u"  wmiClassName='CLASSA'/>"
    u"<property name='i.Driver' invClassGuid='brcm' wmiClassName='brcm_driver'/>"
    u"</schema>"
    u"<conversion>"
    u"  <unit baseUnit='B' name='B' toBaseUnit='1' maxSize='1024'/>"
    u"  <unit baseUnit='B' name='KB' toBaseUnit='1024' maxSize='1048576'/>"
    u"  <unit baseUnit='B' name='MB' toBaseUnit='1048576'/>"
    u"  <unit baseUnit='B' name='Again' toBaseUnit='7' maxSize='1024'/>"
    u"  <unit baseUnit='B' name='NoFactor' maxSize='5'/>"
    u"  <unit name='NoBase' toBaseUnit='1'/>"
    u"  <unit baseUnit='s' name='min' toBaseUnit='60abc' maxSize='3600.5'/>"
    u"  <unit baseUnit='s' name='junk' toBaseUnit='x' maxSize='-12x'/>"
    u"</conversion></taskGet>";

// Each test gets a fresh TestPc and an empty schema. Select parses the XML on its own and runs the
// query, failing the test if creation, parsing or selection fails, to produce the node list that
// GroupByInventoryClass takes.
class PropertySchemaTest : public ::testing::Test {
protected:
    // The nodes that the run selects for a task.
    std::unique_ptr<platform::XmlDomNodeList> Select(std::u16string_view xml,
                                                     std::u16string_view query) {
        std::unique_ptr<platform::XmlDomDocument> document;
        EXPECT_EQ(CreateXmlDocument(document), hresult::kOk);
        bool parsed = false;
        document->LoadXml(xml, parsed);
        EXPECT_TRUE(parsed);
        std::unique_ptr<platform::XmlDomNodeList> list;
        EXPECT_EQ(document->SelectNodes(query, list), hresult::kOk);
        return list;
    }

    test::TestPc pc_;
    PropertySchema schema_;
};

TEST_F(PropertySchemaTest, RecordsTakeEveryAttributeAndTheFirstDuplicate) {
    ASSERT_TRUE(schema_.LoadSection(kSection, u"taskGet"));
    EXPECT_EQ(schema_.properties().size(), 8u);
    // Find returns the record of the first property with that name, so every attribute checked
    // below comes from the first i.Enable element.
    const PropertyRecord* record = schema_.Find(u"i.Enable");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->invClassGuid, u"D2A030AD");  // the first of the two
    EXPECT_EQ(record->value, Variant::Bstr(u"True"));
    EXPECT_TRUE(record->encrypted);
    EXPECT_FALSE(record->trimValue);
    EXPECT_FALSE(record->resultSendValues);
    // Case is ignored in boolean text: 'FALSE' and 'False' clear a flag, and 'TRUE' sets one.
    // Other text such as 'no' leaves the flag true.
    EXPECT_TRUE(record->resultCheckNewValue);  // "no" is not "false"
    // wmiArray='true' is stored as the integer 1, not as a bool.
    EXPECT_EQ(record->wmiArray, 1);
    EXPECT_EQ(record->units, u"KB");
    EXPECT_EQ(record->wmiNamespace, u"root/CIMV2");
    EXPECT_EQ(record->wmiClassName, u"IA_ASF_OOBAlertService");
    EXPECT_EQ(record->wmiPropName, u"Enable");
    EXPECT_EQ(record->wmiDataType, u"boolean");
    EXPECT_EQ(record->wmiPropValue, u"p");
    EXPECT_EQ(record->invColumn, u"c0");
    EXPECT_EQ(record->invFormattedColumn, u"c1");
    EXPECT_EQ(record->invColumnType, u"int");
    EXPECT_EQ(record->resultExpectedValue, u"x");
    EXPECT_EQ(record->unsupportedValue, u"u");
    // enumValues maps enum text to qualifier. The repeated enum '1' keeps 'On' from the first
    // value, and the value with no enum sits under the empty key. identifiers maps each
    // wmiPropName to empty text.
    EXPECT_EQ(record->enumValues, (std::map<std::u16string, std::u16string>{
                                      {u"", u"None"}, {u"0", u"Off"}, {u"1", u"On"}}));
    EXPECT_EQ(record->identifiers,
              (std::map<std::u16string, std::u16string>{{u"Id", u""}, {u"Name", u""}}));

    // i.NoGroup sets none of these attributes, so these are the defaults: encrypted false, the
    // three result and trim flags true, wmiArray 0.
    const PropertyRecord* bare = schema_.Find(u"i.NoGroup");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->value, Variant::Bstr(u""));  // a missing value is the empty text
    EXPECT_FALSE(bare->encrypted);
    EXPECT_TRUE(bare->trimValue);
    EXPECT_TRUE(bare->resultSendValues);
    EXPECT_TRUE(bare->resultCheckNewValue);
    EXPECT_EQ(bare->wmiArray, 0);
    EXPECT_TRUE(bare->enumValues.empty());
}

TEST_F(PropertySchemaTest, GroupsByInventoryClassWithTheEmptyKeyFirst) {
    ASSERT_TRUE(schema_.LoadSection(kSection, u"taskGet"));
    auto nodes = Select(kSection, u"taskGet/schema/property");
    // Grouping walks the node list and resolves each node to a record by name. The second i.Enable
    // node therefore lands in the first record's D2A030AD group, and no 'other' key appears.
    InventoryClassGroups groups = schema_.GroupByInventoryClass(*nodes);
    std::vector<std::u16string> keys;
    for (const auto& [key, group] : groups) {
        keys.push_back(key);
    }
    // Code unit order: the empty key, digits, upper case, lower case.
    EXPECT_EQ(keys,
              (std::vector<std::u16string>{u"", u"65365570", u"81925570", u"D2A030AD", u"brcm"}));

    // Entries follow node order: the two i.Enable nodes and then b.Key. Both i.Enable entries
    // point at the same record.
    const InventoryClassGroup& asf = groups.at(u"D2A030AD");
    ASSERT_EQ(asf.records.size(), 3u);  // the duplicate node names the first record again
    EXPECT_EQ(asf.records[0], schema_.Find(u"i.Enable"));
    EXPECT_EQ(asf.records[1], schema_.Find(u"i.Enable"));
    EXPECT_EQ(asf.records[2], schema_.Find(u"b.Key"));
    EXPECT_FALSE(asf.wmiBacked);  // a BRCM_DRIVER property
    // sameClass is false because IA_ASF_OOBAlertService and BRCM_DRIVER differ.
    EXPECT_FALSE(asf.sameClass);

    // A group takes its class name and namespace from the record that created it, which is the
    // first in node order. ClassA and ClassB differ, so sameClass is false, while neither is
    // BRCM_DRIVER, so wmiBacked stays true.
    const InventoryClassGroup& mixed = groups.at(u"65365570");
    EXPECT_FALSE(mixed.sameClass);
    EXPECT_TRUE(mixed.wmiBacked);
    EXPECT_EQ(mixed.wmiClassName, u"ClassA");  // of the record that created it
    EXPECT_EQ(mixed.wmiNamespace, u"root/A");

    // The namespaces root/A and root/B differ here, yet sameClass holds: only the class names,
    // compared regardless of case, decide it.
    const InventoryClassGroup& same = groups.at(u"81925570");
    EXPECT_TRUE(same.sameClass);  // class names ignore case
    EXPECT_EQ(same.wmiClassName, u"classa");
    EXPECT_EQ(same.wmiNamespace, u"root/A");

    // "BRCM_DRIVER" is compared exactly here: another spelling counts as a WMI class.
    EXPECT_TRUE(groups.at(u"brcm").wmiBacked);
    // Of the nine nodes only i.NoGroup has no invClassGuid, so it alone fills the empty key.
    EXPECT_EQ(groups.at(u"").records, std::vector<PropertyRecord*>{schema_.Find(u"i.NoGroup")});
}

TEST_F(PropertySchemaTest, NodesNotInTheSchemaAreSkipped) {
    ASSERT_TRUE(schema_.LoadSection(kSection, u"taskGet"));
    auto nodes =
        Select(u"<s><property name='unknown'/><property name='i.Driver'/></s>", u"s/property");
    InventoryClassGroups groups = schema_.GroupByInventoryClass(*nodes);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups.begin()->first, u"brcm");
}

TEST_F(PropertySchemaTest, UnitTableAccumulatesOverLoads) {
    ASSERT_TRUE(schema_.LoadSection(kSection, u"taskGet"));
    // Only B and s become groups, because NoBase has no baseUnit and so joins none.
    ASSERT_EQ(schema_.units().size(), 2u);
    const UnitGroup& bytes = schema_.units().at(u"B");
    ASSERT_EQ(bytes.entries.size(), 3u);  // "Again" repeats maxSize 1024; "NoFactor" has none
    EXPECT_EQ(bytes.entries.at(1024).name, u"B");
    EXPECT_EQ(bytes.entries.at(1048576).toBaseUnit, 1024);
    // MB has no maxSize and is keyed at 2^64 (18446744073709551616.0).
    EXPECT_EQ(bytes.entries.at(18446744073709551616.0).name, u"MB");
    const UnitGroup& seconds = schema_.units().at(u"s");
    EXPECT_EQ(seconds.entries.at(3600).toBaseUnit, 60);  // numbers parse as far as they go
    // 'x' gives factor 0 and '-12x' gives key -12, so junk is still entered. Likewise min's
    // maxSize '3600.5' is found under 3600.
    EXPECT_EQ(seconds.entries.at(-12).toBaseUnit, 0);

    // A second load replaces the properties and adds no unit entries.
    ASSERT_TRUE(
        schema_.LoadSection(u"<r><schema><property name='x'/></schema><conversion>"
                            u"<unit baseUnit='B' name='KiB' toBaseUnit='1024' maxSize='1048576'/>"
                            u"<unit baseUnit='Hz' name='kHz' toBaseUnit='1000'/></conversion></r>",
                            u"r"));
    EXPECT_EQ(schema_.properties().size(), 1u);
    // KiB repeats maxSize 1048576 under B, so KB keeps that entry. kHz opens a new Hz group,
    // bringing the count to three.
    EXPECT_EQ(schema_.units().at(u"B").entries.at(1048576).name, u"KB");
    EXPECT_EQ(schema_.units().size(), 3u);
}

TEST_F(PropertySchemaTest, SectionsAndTheirFailures) {
    // Under another root: only its properties and units.
    ASSERT_TRUE(schema_.LoadSection(
        u"<taskSet><schema><property name='w'/></schema>"
        u"<taskGet><schema><property name='r'/></schema>"
        u"<conversion><unit baseUnit='B' name='B' toBaseUnit='1'/></conversion></taskGet>"
        u"</taskSet>",
        u"taskSet/taskGet"));
    // The root query taskSet/taskGet selects only the nested section, so the outer property 'w' is
    // not loaded.
    EXPECT_EQ(schema_.properties().size(), 1u);
    EXPECT_NE(schema_.Find(u"r"), nullptr);
    EXPECT_EQ(schema_.units().size(), 1u);

    // A document that does not parse, or with a DOCTYPE.
    EXPECT_FALSE(schema_.LoadSection(u"<taskGet>", u"taskGet"));
    // A failed load still empties the properties: the 'r' loaded above is gone.
    EXPECT_TRUE(schema_.properties().empty());
    // A document carrying a DOCTYPE declaration is refused, and nothing is loaded from it.
    EXPECT_FALSE(
        schema_.LoadSection(u"<!DOCTYPE taskGet [<!ENTITY e SYSTEM 'file:///etc/passwd'>]>"
                            u"<taskGet><schema><property name='&e;'/></schema></taskGet>",
                            u"taskGet"));
    EXPECT_TRUE(schema_.properties().empty());

    // A root that is no query.
    EXPECT_FALSE(schema_.LoadSection(u"<r><schema><property name='p'/></schema></r>", u"r["));

    // A section without units loads.
    EXPECT_TRUE(schema_.LoadSection(u"<r><schema><property name='p'/></schema></r>", u"r"));
    // A section with no conversion element still loads its properties.
    EXPECT_NE(schema_.Find(u"p"), nullptr);
}

TEST_F(PropertySchemaTest, ClearKeepsUnitsAndOptionallyProperties) {
    ASSERT_TRUE(schema_.LoadSection(kSection, u"taskGet"));
    // Clear(true) keeps the eight properties and Clear(false) drops them. The two unit groups are
    // still there after both calls.
    schema_.Clear(true);
    EXPECT_EQ(schema_.properties().size(), 8u);
    schema_.Clear(false);
    EXPECT_TRUE(schema_.properties().empty());
    EXPECT_EQ(schema_.units().size(), 2u);
}

}  // namespace
}  // namespace orbhelm
