// The Broadcom property tables on the bmapi.dll stand-in: every case gets, sets and gets again,
// then the adapter's ASF table or configuration is compared byte for byte with the layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "broadcom/bm_cfg_helper.h"
#include "broadcom/bmapi.h"
#include "broadcom/property_cases.h"
#include "broadcom/scrambling_constant.h"
#include "common/text.h"
#include "support/broadcom_adapters.h"
#include "support/test_pc.h"

namespace orbhelm {
namespace {

using platform::host::BroadcomAdapter;

// Checks property access through BMApi for the ASF table and through BMCfgHelper for the DASH
// configuration, against a simulated machine that holds a single Broadcom adapter. Each test
// builds its BroadcomPc or DashPc first, so the adapter exists before the API object or helper is
// initialized. It then gets and sets properties through PropertyRecord. Finally it flushes and
// compares the adapter's bytes or the recorded trace lines with what the case expects. kKey is
// passed to every configuration builder and record write in this file.
const ScrambleKey kKey{kDefaultScramblingConstant};

class BroadcomPc : public test::TestPc {
public:
    // Marks the bmapi library present and pushes exactly one adapter, which every test reaches
    // through adapter() as element 0.
    explicit BroadcomPc(BroadcomAdapter adapter) {
        SetTraceLevel(4);
        machine.bmapi.present = true;
        machine.bmapi.adapters.push_back(std::move(adapter));
    }

    BroadcomAdapter& adapter() { return machine.bmapi.adapters[0]; }

    // True when a trace line holds the text anywhere.
    bool Leaked(const std::u16string& text) const {
        // Matches a substring of any trace line, so a secret embedded inside a longer message
        // still counts as leaked.
        return std::any_of(
            debugOutput().begin(), debugOutput().end(),
            [&](const std::u16string& line) { return line.find(text) != std::u16string::npos; });
    }
};

// The adapter is built with DashAdapter(4) and capabilities 0x1, and the caller's table replaces
// its ASF table. The default table is kAsfTableSize zero bytes.
BroadcomAdapter AsfAdapter(std::vector<uint8_t> table = std::vector<uint8_t>(test::kAsfTableSize)) {
    BroadcomAdapter adapter = test::DashAdapter(4);
    adapter.capabilities = 0x1;
    adapter.asfTable = std::move(table);
    return adapter;
}

PropertyRecord Property(const std::u16string& name) {
    PropertyRecord property;
    property.wmiPropName = name;
    property.invColumn = u"c3";
    property.previousValue = Variant::I4(0);
    return property;
}

// A set's text is never traced: keys and community names among them.
void ExpectNotTraced(const BroadcomPc& pc, const Variant& value, const char* title) {
    // Only text values longer than three characters are searched, since shorter ones could match
    // ordinary trace text by chance.
    if (value.type() == vt::kBstr && value.text().size() > 3) {
        EXPECT_FALSE(pc.Leaked(value.text())) << title;
    }
}

// Each case gets a fresh pc and API, so no table state carries over between cases. The adapter is
// opened before any access, and the whole table is compared only after FlushAsfTable has written
// it back.
TEST(AsfTableProperties, GetSetGetAndTheTableWritten) {
    for (const test::AsfCase& c : test::AsfCases()) {
        BroadcomPc pc(AsfAdapter(test::AsfTableBefore(c)));
        BMApi api;
        api.Initialize();
        EXPECT_TRUE(api.OpenAsfAdapter()) << c.title;
        test::ExpectAnswers(test::GetSetGet(c.name, c.set,
                                            [&](PropertyRecord& p, bool get) {
                                                return api.AccessAsfProperty(p, get);
                                            }),
                            c);
        ExpectNotTraced(pc, c.set, c.title);
        EXPECT_EQ(api.FlushAsfTable(), bmapi_status::kSuccess) << c.title;
        EXPECT_EQ(pc.adapter().asfTable, test::AsfTableAfter(c)) << c.title;
    }
}

// No OpenAsfAdapter call here; the access finds the adapter itself.
TEST(AsfTableProperties, TracesOfARow) {
    BroadcomPc pc(AsfAdapter());
    BMApi api;
    api.Initialize();
    PropertyRecord property = Property(u"BRCM_ASF_TABLE:AdminKey");
    ASSERT_TRUE(api.AccessAsfProperty(property, true));  // chooses the adapter itself
    const std::vector<std::u16string> expected = {u"BMApi - property BRCM_ASF_TABLE:AdminKey",
                                                  u"BMApi - property 1", u"BMApi - property leave"};
    const auto& trace = pc.debugOutput();
    // Guarantees that trace.end() - 3 stays inside the trace before the last three lines are
    // compared exactly.
    ASSERT_GE(trace.size(), expected.size());
    EXPECT_EQ(std::vector<std::u16string>(trace.end() - 3, trace.end()), expected);

    // A BSTR value (variant type 8) set on PetRetransmit fails with a conversion trace, and no
    // exception trace appears.
    property.wmiPropName = u"BRCM_ASF_TABLE:PetRetransmit";
    property.value = Variant::Bstr(u"many");
    EXPECT_FALSE(api.AccessAsfProperty(property, false));
    EXPECT_TRUE(pc.Traced(
        u"BMApi - property BRCM_ASF_TABLE:PetRetransmit: a value of type 8 does not convert to "
        u"the field's type"));
    EXPECT_FALSE(pc.Traced(u"BMApi - exception"));
}

// The task names the property by its Broadcom name alone; a name the table does not know,
// a lower-case prefix among them, is answered true and changes nothing, but every access
// marks the table for writing.
TEST(AsfTableProperties, UnknownNamesAndTheTableMarkedChanged) {
    std::vector<uint8_t> table(test::kAsfTableSize);
    table[188] = 0x81;  // the configuration word: ASF on
    BroadcomPc pc(AsfAdapter(table));
    BMApi api;
    api.Initialize();
    ASSERT_TRUE(api.OpenAsfAdapter());
    PropertyRecord property = Property(u"brcm_asf_table:EnableASF");
    property.name = u"BRCM_ASF_TABLE:EnableASF";
    property.value = Variant::Bool(false);
    // Both the set and the get answer true. Yet value keeps the false that was set, even though
    // byte 188 holds 0x81, and previousValue is untouched.
    EXPECT_TRUE(api.AccessAsfProperty(property, false));
    EXPECT_TRUE(api.AccessAsfProperty(property, true));
    EXPECT_EQ(property.value, Variant::Bool(false));
    EXPECT_EQ(property.previousValue, Variant::I4(0));
    EXPECT_TRUE(pc.Traced(u"BMApi - property brcm_asf_table:EnableASF"));
    EXPECT_FALSE(pc.Traced(u"BMApi - property BRCM_ASF_TABLE:EnableASF"));

    EXPECT_EQ(api.FlushAsfTable(), bmapi_status::kSuccess);
    EXPECT_TRUE(pc.adapter().asfTableWritten);
    // The flush marks the table written but leaves the configuration byte at 0x81, so the unknown
    // name changed nothing.
    EXPECT_EQ(pc.adapter().asfTable[188], 0x81);

    // A get alone marks it too.
    pc.adapter().asfTableWritten = false;
    property.wmiPropName = u"BRCM_ASF_TABLE:EnableASF";
    EXPECT_TRUE(api.AccessAsfProperty(property, true));
    // With the exact name, the get reads 0x81 at byte 188 as true.
    EXPECT_EQ(property.value, Variant::Bool(true));
    EXPECT_EQ(api.FlushAsfTable(), bmapi_status::kSuccess);
    EXPECT_TRUE(pc.adapter().asfTableWritten);
}

TEST(AsfTableProperties, StartedAnswersTrueToASet) {
    BroadcomPc pc(AsfAdapter());
    BMApi api;
    api.Initialize();
    PropertyRecord property = Property(u"BRCM_ASF_TABLE:Started");
    property.value = Variant::Bool(false);
    // The set answers true and rewrites value to true even though false was sent; previousValue
    // stays at I4(0).
    EXPECT_TRUE(api.AccessAsfProperty(property, false));
    EXPECT_EQ(property.value, Variant::Bool(true));
    EXPECT_EQ(property.previousValue, Variant::I4(0));
    EXPECT_TRUE(api.AccessAsfProperty(property, true));
    EXPECT_EQ(property.value, Variant::Bool(true));
}

TEST(AsfTableProperties, WithoutAnAdapterFalse) {
    BroadcomPc pc(AsfAdapter());
    // With nicType set to 1, the access finds no adapter. It fails after the entry trace and
    // before the leave trace, and the flush then has nothing to write.
    pc.adapter().nicType = 1;
    BMApi api;
    api.Initialize();
    PropertyRecord property = Property(u"BRCM_ASF_TABLE:EnableASF");
    EXPECT_FALSE(api.AccessAsfProperty(property, true));
    EXPECT_TRUE(pc.Traced(u"BMApi - property BRCM_ASF_TABLE:EnableASF"));
    EXPECT_FALSE(pc.Traced(u"BMApi - property leave"));
    EXPECT_EQ(api.FlushAsfTable(), bmapi_status::kSuccess);
    EXPECT_FALSE(pc.adapter().asfTableWritten);
}

// A DASH adapter (handle 7) with the case's configuration, its settings read.
class DashPc : public BroadcomPc {
public:
    explicit DashPc(std::vector<uint8_t> config) : BroadcomPc(test::DashAdapter(7)) {
        adapter().config = std::move(config);
        adapter().config.resize(2048, 0xFF);
    }
};

// Initialize must come before ReadSettings; the && skips reading when initialization fails.
bool ReadHelper(BMCfgHelper& helper) { return helper.Initialize() && helper.ReadSettings(); }

TEST(DashProperties, GetSetGetAndTheConfigurationFlushed) {
    for (const test::DashCase& c : test::DashCases()) {
        // A fresh DashPc is built per case from the case's configuration. After the flush, each
        // expected tag is read back from record instance 0.
        DashPc pc(test::DashConfiguration(c, kKey));
        BMCfgHelper helper;
        EXPECT_TRUE(ReadHelper(helper)) << c.title;
        test::ExpectAnswers(test::GetSetGet(c.name, c.set,
                                            [&](PropertyRecord& p, bool get) {
                                                return helper.AccessDashProperty(p, get);
                                            }),
                            c);
        ExpectNotTraced(pc, c.set, c.title);

        EXPECT_TRUE(helper.FlushSettings()) << c.title;
        for (const test::TagAt& field : c.flushed) {
            EXPECT_EQ(test::TagBytes(pc.adapter().config, field.type, 0, field.tag), field.value)
                << c.title << ": record " << int{field.type} << " tag " << int{field.tag};
        }
    }
}

TEST(DashProperties, TracesOfTheRows) {
    DashPc pc(test::DashConfiguration({}, kKey));
    BMCfgHelper helper;
    ASSERT_TRUE(ReadHelper(helper));
    // Builds a fresh record per call and fails the test if the access answers false. It returns
    // the value left after the access.
    auto access = [&](const char16_t* name, bool get, Variant value = {}) {
        PropertyRecord property = Property(name);
        property.value = std::move(value);
        EXPECT_TRUE(helper.AccessDashProperty(property, get)) << ToUtf8(name);
        return property.value;
    };
    access(u"BRCM_DASH:HTTP_TIMEOUT", true);
    EXPECT_TRUE(pc.Traced(u"BMCfg call - property BRCM_DASH:HTTP_TIMEOUT c3"));
    // In a configuration built from an empty case, HTTP_TIMEOUT reads as 30.
    EXPECT_TRUE(pc.Traced(u"BMCfg call - property BRCM_DASH:HTTP_TIMEOUT = 30"));
    access(u"BRCM_DASH:HTTP_TIMEOUT", false, Variant::I4(45));
    EXPECT_TRUE(pc.Traced(u"BMCfg call - set OK"));
    access(u"BRCM_DASH:EnableHTTP", false, Variant::Bool(true));
    // Boolean sets are traced as -1 for true and 0 for false, the VARIANT_BOOL encoding.
    EXPECT_TRUE(pc.Traced(u"BMCfg call - set OK (-1)"));
    access(u"BRCM_DASH:HTTP_GET", false, Variant::Bool(false));
    EXPECT_TRUE(pc.Traced(u"BMCfg call - set OK (0)"));
    access(u"BRCM_ASF_TABLE:EnableRemoteMgmt", true);
    EXPECT_TRUE(pc.Traced(u"BMCfg call - property issues 3 1 1"));
    access(u"BRCM_ASF_TABLE:EnableASF1Compatibility", false, Variant::Bool(true));
    EXPECT_TRUE(pc.Traced(u"BMCfg call EnableASF1Compatibility - property issues 3 8 0"));
    EXPECT_TRUE(pc.Traced(u"BMCfg call EnableASF1Compatibility - goes from NS : 1"));
    access(u"BRCM_ASF_TABLE:EnableASF", true);
    EXPECT_TRUE(pc.Traced(u"BMCfgHelper::IsAsfEnabled(): mMangementRec=0xFF000033, mPetRec=0x3"));
    access(u"BRCM_ASF_TABLE:RemoteFunction", false, Variant::I4(10));
    // Setting RemoteFunction to 10 traces operator rights 0. The later gets trace operator rights
    // A and admin rights F.
    EXPECT_TRUE(pc.Traced(u"BMCfg call - Op. rights 0"));
    access(u"BRCM_ASF_TABLE:OperatorRights", true);
    EXPECT_TRUE(pc.Traced(u"BMCfg call - Op. rights A"));
    access(u"BRCM_ASF_TABLE:AdminRights", true);
    EXPECT_TRUE(pc.Traced(u"BMCfg call - Admin. rights F"));
    access(u"BRCM_DASH:AdminPasswd", true);
    EXPECT_TRUE(pc.Traced(u"BMCfg call - flag 1"));

    PropertyRecord property = Property(u"BRCM_DASH:EnableHTTPS");
    property.value = Variant::Bstr(u"maybe");
    EXPECT_FALSE(helper.AccessDashProperty(property, false));
    EXPECT_TRUE(
        pc.Traced(u"BMCfg call - property BRCM_DASH:EnableHTTPS: a value of type 8 does not "
                  u"convert to the field's type"));
}

TEST(DashProperties, EnableRemoteMgmtAndEnableAsfShareABit) {
    DashPc pc(test::DashConfiguration({}, kKey));
    BMCfgHelper helper;
    ASSERT_TRUE(ReadHelper(helper));
    PropertyRecord remote = Property(u"BRCM_ASF_TABLE:EnableRemoteMgmt");
    PropertyRecord asf = Property(u"BRCM_ASF_TABLE:EnableASF");
    remote.value = Variant::Bool(false);
    // Clearing EnableRemoteMgmt makes EnableASF read false. Setting EnableASF to true then makes
    // EnableRemoteMgmt read true, so each write is seen through the other name.
    EXPECT_TRUE(helper.AccessDashProperty(remote, false));
    EXPECT_TRUE(helper.AccessDashProperty(asf, true));
    EXPECT_EQ(asf.value, Variant::Bool(false));
    asf.value = Variant::Bool(true);
    EXPECT_TRUE(helper.AccessDashProperty(asf, false));
    EXPECT_TRUE(helper.AccessDashProperty(remote, true));
    EXPECT_EQ(remote.value, Variant::Bool(true));
}

TEST(DashProperties, UnknownNamesAndNoAdapterAnswerFalse) {
    DashPc pc(test::DashConfiguration({}, kKey));
    BMCfgHelper helper;
    ASSERT_TRUE(ReadHelper(helper));
    // Unlike the ASF table, the DASH helper rejects a lower-case prefix. It also rejects an
    // ASF-table name it does not handle, and an empty name. Each get and set answers false and
    // leaves value and previousValue as they were.
    for (const char16_t* name : {u"BRCM_DASH:EnableFTP", u"brcm_dash:EnableHTTP",
                                 u"BRCM_ASF_TABLE:DestinationType", u""}) {
        PropertyRecord property = Property(name);
        property.value = Variant::Bool(true);
        EXPECT_FALSE(helper.AccessDashProperty(property, true)) << ToUtf8(name);
        EXPECT_FALSE(helper.AccessDashProperty(property, false)) << ToUtf8(name);
        EXPECT_EQ(property.value, Variant::Bool(true));
        EXPECT_EQ(property.previousValue, Variant::I4(0));
    }

    // The emulation file has no adapter handle: nothing is answered.
    DashPc emulated({});
    // The adapter list is cleared, so adapter() must not be used on emulated from here on. The
    // configuration is instead written as dashfw.cfg under the drive's C\Dash folder, and that
    // folder is given a security descriptor in the drive's security map.
    emulated.machine.bmapi.adapters.clear();
    std::filesystem::path folder = emulated.UseDrive() / "C" / "Dash";
    std::filesystem::create_directories(folder);
    std::vector<uint8_t> image = test::DashConfiguration({}, kKey);
    std::ofstream(folder / "dashfw.cfg", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    emulated.machine.drive.security[u"C:\\Dash"] =
        u"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";
    BMCfgHelper onFile;
    // Reading settings from the file succeeds, yet the access answers false after tracing the row.
    ASSERT_TRUE(ReadHelper(onFile));
    PropertyRecord property = Property(u"BRCM_DASH:HTTP_TIMEOUT");
    EXPECT_FALSE(onFile.AccessDashProperty(property, true));
    EXPECT_TRUE(emulated.Traced(u"BMCfg call - property BRCM_DASH:HTTP_TIMEOUT c3"));
}

TEST(DashProperties, TheAdministratorAccountMissing) {
    test::DashCase withoutAdmin{};
    std::vector<uint8_t> config = test::DashConfiguration(withoutAdmin, kKey);
    // Role 1 loses its administrator flag: no account is the administrator.
    ConfigBlob blob(2048);
    std::copy(config.begin(), config.end(), blob.buffer().begin());
    const uint8_t role[] = {1, 4, 0, 0, 0, 0};
    ASSERT_EQ(blob.PutRecord(record_type::kRole, 0, role, 0, kKey), blob_result::kOk);
    DashPc pc({blob.used().begin(), blob.used().end()});
    BMCfgHelper helper;
    ASSERT_TRUE(ReadHelper(helper));
    ASSERT_FALSE(helper.HasAdminAccount());

    PropertyRecord password = Property(u"BRCM_DASH:AdminPasswd");
    // With no administrator account, the password get answers true with an empty string.
    EXPECT_TRUE(helper.AccessDashProperty(password, true));
    EXPECT_EQ(password.value, Variant::Bstr(u""));
    EXPECT_TRUE(pc.Traced(u"BMCfg call AdminPasswd - return empty since Admin account not found"));
    password.value = Variant::Bstr(u"new-password");
    // The set answers true but leaves previousValue at I4(0).
    EXPECT_TRUE(helper.AccessDashProperty(password, false));
    EXPECT_EQ(password.previousValue, Variant::I4(0));
    PropertyRecord user = Property(u"BRCM_DASH:AccountUserName");
    EXPECT_TRUE(helper.AccessDashProperty(user, true));
    EXPECT_EQ(user.value, Variant::Bstr(u""));
    EXPECT_TRUE(
        pc.Traced(u"BMCfg call AccountUserName - return empty since Admin account not found"));

    ASSERT_TRUE(helper.FlushSettings());
    EXPECT_TRUE(pc.Traced(
        u"Broadcom Dash helper flush settings - User Account Data not flushed since empty "));
    // The flush skips user account data, so tag 3 of instances 0 and 1 stays 64 zero bytes. The
    // new password never appears in any trace line.
    for (int instance : {0, 1}) {
        EXPECT_EQ(test::TagBytes(pc.adapter().config, record_type::kUserAccount, instance, 3),
                  test::Zeros(64));
    }
    EXPECT_FALSE(pc.Leaked(u"new-password"));
}

TEST(DashProperties, TheFirmwareSwitchActsAtOnce) {
    DashPc pc(test::DashConfiguration({}, kKey));
    // Registers the named event BrcmMgmtAgent; its timesSet count shows how many times it was set.
    pc.machine.namedObjects.events = {{u"BrcmMgmtAgent"}};
    BMCfgHelper helper;
    ASSERT_TRUE(ReadHelper(helper));
    PropertyRecord firmware = Property(u"BRCM_DASH:FirmwareEnable");
    EXPECT_TRUE(helper.AccessDashProperty(firmware, true));
    EXPECT_EQ(firmware.value, Variant::Bool(true));

    firmware.value = Variant::Bool(false);
    // The set switches the adapter's firmware at once, without a flush. Unlike the other
    // properties here, it records the old value true in previousValue. Turning the firmware off
    // leaves the event unset.
    EXPECT_TRUE(helper.AccessDashProperty(firmware, false));
    EXPECT_EQ(firmware.previousValue, Variant::Bool(true));
    EXPECT_FALSE(pc.adapter().firmwareEnabled);
    EXPECT_TRUE(pc.Traced(u"BMCfg call - change Firmware state"));
    EXPECT_TRUE(pc.Traced(u"BMCfg call - change Firmware state - process the API call"));
    EXPECT_TRUE(pc.Traced(u"BMCfg call - change Firmware state - API call result 0"));
    EXPECT_EQ(pc.machine.namedObjects.events[0].timesSet, 0u);

    // A switch the adapter refuses is traced; the access still succeeds.
    pc.adapter().statuses.Set(test::BmapiCall::SetFirmwareState, 44);
    firmware.value = Variant::Bool(true);
    EXPECT_TRUE(helper.AccessDashProperty(firmware, false));
    EXPECT_TRUE(pc.Traced(u"BMCfg call - change Firmware state - API call result 44"));
    pc.adapter().statuses.byCall.clear();
    // With the statuses cleared, enabling succeeds: the adapter's firmware turns on and the event
    // is set exactly once.
    EXPECT_TRUE(helper.AccessDashProperty(firmware, false));
    EXPECT_TRUE(pc.adapter().firmwareEnabled);
    EXPECT_EQ(pc.machine.namedObjects.events[0].timesSet, 1u);
    EXPECT_TRUE(helper.AccessDashProperty(firmware, true));
    EXPECT_EQ(firmware.value, Variant::Bool(true));
}

}  // namespace
}  // namespace orbhelm
