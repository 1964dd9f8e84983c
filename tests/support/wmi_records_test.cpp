// The record operations of WmiConnection end to end on a machine folder: a WMI class with
// ValueMap/Values qualifiers, read through the records of a task document's schema and
// written back into the folder.
#include <gtest/gtest.h>

#include <fstream>

#include "common/text.h"
#include "platform/host/host_services.h"
#include "platform/host/machine/machine_folder.h"
#include "support/property_schema.h"
#include "support/trace.h"
#include "support/wmi_connection.h"

namespace orbhelm {
namespace {

using namespace platform;

// Builds a machine folder holding one WMI class with ValueMap, Values and Units qualifiers, loads
// a task schema whose records point at that class, and checks WmiConnection's reads, derived texts
// and writes against it. SetUp writes machine.json and wmi.json into the folder, loads them into
// machine_, installs the host's services for the test's lifetime and loads the schema. Reads go
// through ReadRecordValue, either on a fresh connection or on the instance an Enumerate call
// holds. Writes go through SetRecordValue and are checked by saving and reloading the folder. The
// records i.Level, i.LevelPlain and i.LevelOwn all read AlertLevel but differ in their formatted
// column and own value texts.
constexpr char16_t kTask[] =
    u"<taskGet><schema>"
    u"<property name='i.Enable' wmiNamespace='root/CIMV2' wmiClassName='IA_ASF_OOBAlertService' "
    u"  wmiPropName='Enable' invColumn='c0' invFormattedColumn='c1'>"
    u"  <identifiers><identifier wmiPropName='Name'/></identifiers></property>"
    u"<property name='i.Level' wmiNamespace='root/CIMV2' wmiClassName='IA_ASF_OOBAlertService' "
    u"  wmiPropName='AlertLevel' invColumn='c0' invFormattedColumn='c1'/>"
    u"<property name='i.LevelPlain' wmiNamespace='root/CIMV2' "
    u"  wmiClassName='IA_ASF_OOBAlertService' wmiPropName='AlertLevel' invColumn='c0'/>"
    u"<property name='i.LevelOwn' wmiNamespace='root/CIMV2' "
    u"  wmiClassName='IA_ASF_OOBAlertService' wmiPropName='AlertLevel' invFormattedColumn='c1'>"
    u"  <value enum='3' qualifier='Mine'/></property>"
    u"<property name='i.State' wmiNamespace='root/CIMV2' wmiClassName='IA_ASF_OOBAlertService' "
    u"  wmiPropName='State' invFormattedColumn='c1'/>"
    u"<property name='i.Speed' wmiNamespace='root/CIMV2' wmiClassName='IA_ASF_OOBAlertService' "
    u"  wmiPropName='Speed' invFormattedColumn='c1'/>"
    u"<property name='i.Memory' wmiNamespace='root/CIMV2' wmiClassName='IA_ASF_OOBAlertService' "
    u"  wmiPropName='Memory' units='KB' invFormattedColumn='c1'/>"
    u"<property name='i.Description' wmiNamespace='root/CIMV2' "
    u"  wmiClassName='IA_ASF_OOBAlertService' wmiPropName='Description' "
    u"  invFormattedColumn='c1'/>"
    u"<property name='i.Missing' wmiNamespace='root/CIMV2' "
    u"  wmiClassName='IA_ASF_OOBAlertService' wmiPropName='NoSuchProperty' "
    u"  invFormattedColumn='c1'/>"
    u"<property name='i.Adapters' wmiNamespace='root/CIMV2' "
    u"  wmiClassName='IA_ASF_OOBAlertService' wmiPropName='SupportedAdapters' wmiArray='true'/>"
    u"<property name='i.Key' wmiNamespace='root/CIMV2' wmiClassName='IA_ASF_RSP' "
    u"  wmiPropName='RSPGenerationKey'/>"
    u"</schema><conversion>"
    u"<unit baseUnit='B' name='B' toBaseUnit='1' maxSize='1024'/>"
    u"<unit baseUnit='B' name='KB' toBaseUnit='1024' maxSize='1048576'/>"
    u"<unit baseUnit='B' name='MB' toBaseUnit='1048576'/>"
    u"</conversion></taskGet>";

// The first instance has a mapped value for each of AlertLevel, State and Speed. In the second,
// only AlertLevel 0 has a text: State "z" is absent from its ValueMap, and Speed 7 lies past the
// three Values. The property order gives Enable index 1, Description 6 and SupportedAdapters 7,
// which are the indices the write test reads back.
constexpr char kWmiJson[] = R"({
  "namespaces": { "root\\CIMV2": { "classes": {
    "IA_ASF_OOBAlertService": {
      "properties": {
        "Name": { "type": "string", "key": true },
        "Enable": { "type": "boolean" },
        "AlertLevel": { "type": "uint16", "qualifiers": {
          "ValueMap": ["0", "2", "3"], "Values": ["Off", "Partial", "Enabled"] } },
        "State": { "type": "string", "qualifiers": {
          "ValueMap": ["a", "b"], "Values": ["Alpha", "Beta"] } },
        "Speed": { "type": "uint32", "qualifiers": { "Values": ["Zero", "One", "Two"] } },
        "Memory": { "type": "uint64", "qualifiers": { "Units": "KiloBytes" } },
        "Description": { "type": "string" },
        "SupportedAdapters": { "type": "string[]" }
      },
      "instances": [
        { "Name": "ASF", "Enable": false, "AlertLevel": 3, "State": "b", "Speed": 2,
          "Memory": 2048, "Description": "a<b \"c\"", "SupportedAdapters": ["eth0"] },
        { "Name": "Second", "Enable": true, "AlertLevel": 0, "State": "z", "Speed": 7,
          "Memory": 3, "Description": "two" }
      ]
    },
    "IA_ASF_RSP": {
      "properties": { "RSPGenerationKey": { "type": "string" } },
      "instances": [ { "RSPGenerationKey": "gen" } ]
    }
  } } }
})";

// Each test gets its own folder under the temp directory, named after the test, so tests never
// read each other's files.
class WmiRecordsTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("orbhelm-records-" +
                   std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Removing the folder first keeps files left by an earlier run out of the load.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        std::ofstream(folder_ / "machine.json") << R"({"format": 1})";
        std::ofstream(folder_ / "wmi.json") << kWmiJson;
        host::LoadMachineFolder(folder_, machine_);
        // The host is built over machine_, so writes land in machine_ and Reloaded can save them.
        host_ = std::make_unique<host::HostServices>(machine_, host::HostOptions{});
        installed_ = std::make_unique<ScopedServices>(host_->services());
        // Failing here stops the test before any case runs against a schema that did not load.
        ASSERT_TRUE(schema_.LoadSection(kTask, u"taskGet"));
    }

    void TearDown() override {
        // Released in the reverse of SetUp's order: the installed services go before the host they
        // were taken from.
        installed_.reset();
        host_.reset();
        std::filesystem::remove_all(folder_);
    }

    // Looks a record up by its schema name; the failure message names the record that was not
    // found.
    PropertyRecord& Record(std::u16string_view name) {
        PropertyRecord* record = schema_.Find(name);
        EXPECT_NE(record, nullptr) << ToUtf8(name);
        return *record;
    }

    // The folder as the next run finds it.
    host::WmiInstance Reloaded(size_t instance) {
        // Saving machine_ and then loading into a fresh Machine shows only what reached the files;
        // instances.at throws for an index past the last instance.
        host::SaveMachineFolder(machine_);
        host::Machine next;
        host::LoadMachineFolder(folder_, next);
        return next.wmi.FindNamespace(u"root\\CIMV2")
            ->FindClass(u"IA_ASF_OOBAlertService")
            ->instances.at(instance);
    }

    std::filesystem::path folder_;
    host::Machine machine_;
    std::unique_ptr<host::HostServices> host_;
    std::unique_ptr<ScopedServices> installed_;
    PropertySchema schema_;
};

TEST_F(WmiRecordsTest, ReadsValuesAndDerivesTheirTexts) {
    WmiConnection wmi(schema_);
    struct Case {
        const char16_t* name;
        Variant value;
        std::u16string textValue;
    };
    // Memory is 2048 KB, which is 2048 × 1024 = 2097152 B. That exceeds KB's maxSize of 1048576,
    // so the text moves to MB: 2097152 / 1048576 = 2, giving "2 MB". Speed 2 indexes the third
    // entry of Values.
    const Case cases[] = {
        {u"i.Enable", Variant::Bool(false), u"False"},
        {u"i.Level", Variant::I4(3), u"3 = Enabled"},    // through ValueMap
        {u"i.LevelPlain", Variant::I4(3), u""},          // no formatted column
        {u"i.LevelOwn", Variant::I4(3), u"3 = Mine"},    // the task's own texts
        {u"i.State", Variant::Bstr(u"b"), u"Beta"},      // a string keeps the text alone
        {u"i.Speed", Variant::I4(2), u"2 = Two"},        // Values without ValueMap
        {u"i.Memory", Variant::Bstr(u"2048"), u"2 MB"},  // units, no number before
        {u"i.Description", Variant::Bstr(u"a<b \"c\""), u"a<b \"c\""},
    };
    for (const Case& c : cases) {
        PropertyRecord& record = Record(c.name);
        // Presetting the text shows that an empty expected text comes from the read clearing it.
        record.textValue = u"stale";
        EXPECT_TRUE(wmi.ReadRecordValue(record, false)) << ToUtf8(c.name);
        EXPECT_EQ(record.value, c.value) << ToUtf8(c.name);
        EXPECT_EQ(record.textValue, c.textValue) << ToUtf8(c.name);
    }
    // The identifier element fills identifiers with the Name of the instance read, here the first
    // one.
    EXPECT_EQ(Record(u"i.Enable").identifiers.at(u"Name"), u"ASF");

    // A property the class lacks fails the read, which leaves both value and text empty.
    PropertyRecord& missing = Record(u"i.Missing");
    EXPECT_FALSE(wmi.ReadRecordValue(missing, false));
    EXPECT_EQ(missing.value, Variant());
    EXPECT_EQ(missing.textValue, u"");
}

TEST_F(WmiRecordsTest, ValuesWithoutAQualifierTextKeepTheirOwnText) {
    WmiConnection wmi(schema_);
    // Starting the enumeration holds the first instance, and the call without arguments moves on
    // to the second.
    ASSERT_TRUE(wmi.Enumerate(u"root/CIMV2", u"IA_ASF_OOBAlertService"));
    ASSERT_TRUE(wmi.Enumerate());  // the second instance
    // Memory 3 KB is 3 × 1024 = 3072 B, over B's maxSize of 1024 but under KB's, so it stays "3
    // KB". State "z" and Speed 7 find no text and show as themselves.
    for (auto [name, text] : {std::pair{u"i.Level", u"0 = Off"}, std::pair{u"i.State", u"z"},
                              std::pair{u"i.Speed", u"7"}, std::pair{u"i.Memory", u"3 KB"}}) {
        PropertyRecord& record = Record(name);
        EXPECT_TRUE(wmi.ReadRecordValue(record, true)) << ToUtf8(name);
        EXPECT_EQ(record.textValue, text) << ToUtf8(name);
    }
}

// With the use-current flag the instance of the enumeration answers for records of its class;
// a record of another class is read from its own class.
TEST_F(WmiRecordsTest, TheHeldInstanceAnswersOnlyForItsClass) {
    WmiConnection wmi(schema_);
    ASSERT_TRUE(wmi.Enumerate(u"root/CIMV2", u"IA_ASF_OOBAlertService"));
    ASSERT_TRUE(wmi.Enumerate());
    PropertyRecord& enable = Record(u"i.Enable");
    ASSERT_TRUE(wmi.ReadRecordValue(enable, true));
    EXPECT_EQ(enable.value, Variant::Bool(true));
    EXPECT_EQ(enable.identifiers.at(u"Name"), u"Second");
    ASSERT_TRUE(wmi.ReadRecordValue(enable, false));  // connects and takes the first
    EXPECT_EQ(enable.identifiers.at(u"Name"), u"ASF");

    // Restarting the enumeration holds this class's first instance again. i.Key belongs to
    // IA_ASF_RSP, so it is still read from its own class.
    ASSERT_TRUE(wmi.Enumerate(u"root/CIMV2", u"IA_ASF_OOBAlertService"));
    PropertyRecord& key = Record(u"i.Key");
    ASSERT_TRUE(wmi.ReadRecordValue(key, true));
    EXPECT_EQ(key.value, Variant::Bstr(u"gen"));
}

TEST_F(WmiRecordsTest, ReadFailuresLeaveTheValueEmpty) {
    WmiConnection wmi(schema_);
    // A copy, so changing its namespace and class leaves the schema's record untouched for the
    // other tests.
    PropertyRecord record = Record(u"i.Enable");
    // The folder defines only root\CIMV2, so this namespace cannot be opened.
    record.wmiNamespace = u"root\\Intel_ME";
    EXPECT_FALSE(wmi.ReadRecordValue(record, false));
    EXPECT_EQ(record.value, Variant());
    record.wmiNamespace = u"root/CIMV2";
    record.wmiClassName = u"NoSuchClass";
    EXPECT_FALSE(wmi.ReadRecordValue(record, true));
    EXPECT_EQ(record.value, Variant());
}

TEST_F(WmiRecordsTest, WritesAreVerifiedAndReachTheFolder) {
    WmiConnection wmi(schema_);
    PropertyRecord& enable = Record(u"i.Enable");
    enable.value = Variant::Bool(true);
    // With no identifier name or value, the write goes to the first instance.
    EXPECT_TRUE(wmi.SetRecordValue(enable, u"", u""));
    EXPECT_EQ(Reloaded(0).values[1], Variant::Bool(true));

    // The expected text wins over the value written, ignoring case.
    enable.resultExpectedValue = u"TRUE";
    enable.value = Variant::Bool(false);
    // Writing false reads back false, which does not match "TRUE", so the write reports failure.
    EXPECT_FALSE(wmi.SetRecordValue(enable, u"Name", u"Second"));
    enable.value = Variant::Bool(true);
    // The instance is found by Name even though "second" differs in case from the stored "Second".
    EXPECT_TRUE(wmi.SetRecordValue(enable, u"Name", u"second"));
    EXPECT_EQ(Reloaded(1).values[1], Variant::Bool(true));

    // trimValue drops the read-back's trailing blanks before the comparison.
    PropertyRecord& description = Record(u"i.Description");
    description.value = Variant::Bstr(u"padded  ");
    // The read-back "padded" no longer equals the written "padded  ", so the comparison fails.
    EXPECT_FALSE(wmi.SetRecordValue(description, u"", u""));
    description.trimValue = false;
    EXPECT_TRUE(wmi.SetRecordValue(description, u"", u""));
    // With the check turned off, trimming no longer matters. The folder keeps the trailing blanks,
    // as the reload shows.
    description.resultCheckNewValue = false;
    description.trimValue = true;
    EXPECT_TRUE(wmi.SetRecordValue(description, u"", u""));
    EXPECT_EQ(Reloaded(0).values[6], Variant::Bstr(u"padded  "));

    // An array property is never compared after a successful write.
    PropertyRecord& adapters = Record(u"i.Adapters");
    // The reload returns the whole array equal to what was written.
    adapters.value = Variant::Array(vt::kBstr, {Variant::Bstr(u"eth1"), Variant::Bstr(u"eth2")});
    EXPECT_TRUE(wmi.SetRecordValue(adapters, u"", u""));
    EXPECT_EQ(Reloaded(0).values[7], adapters.value);
}

TEST_F(WmiRecordsTest, AFailedWriteIsNotVerified) {
    WmiConnection wmi(schema_);
    // The trace level is set to 4 before the writes; with it, the outbox receives the messages
    // checked below.
    machine_.registry.SetValue(RootKey::LocalMachine, kTraceKey, kTraceLevelValue,
                               host::DwordValue(4));
    PropertyRecord& level = Record(u"i.Level");
    // A text that is not a number cannot be put into the uint16 AlertLevel, so the write fails at
    // the put.
    level.value = Variant::Bstr(u"not a number");
    level.resultCheckNewValue = false;
    EXPECT_FALSE(wmi.SetRecordValue(level, u"", u""));
    PropertyRecord& missing = Record(u"i.Enable");
    missing.value = Variant::Bool(true);
    // No instance has this Name, so fetching the object fails before any put.
    EXPECT_FALSE(wmi.SetRecordValue(missing, u"Name", u"NoSuchInstance"));
    // Each write logs a header line naming namespace, class and property, followed by its failure
    // lines in order.
    EXPECT_EQ(machine_.outbox.debugOutput(),
              (std::vector<std::u16string>{
                  u"set WMI property, namespace root/CIMV2, class IA_ASF_OOBAlertService, prop "
                  u"name AlertLevel",
                  u"*** Failed to put value",
                  u"*** set property wmi error -2147217403",
                  u"set WMI property, namespace root/CIMV2, class IA_ASF_OOBAlertService, prop "
                  u"name Enable",
                  u"Brenlow Kelvo: getobject failed -2147217406\n",
                  u"*** Failed to get instance for class IA_ASF_OOBAlertService",
              }));
}

}  // namespace
}  // namespace orbhelm
