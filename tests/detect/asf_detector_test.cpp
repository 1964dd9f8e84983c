/*
 * Tests AsfDetector against DetectorTestPc, a simulated machine. Each test sets the machine's
 * SMBIOS table, PnP device names, alerting provider and management engine before calling Detect.
 * Answers are checked through the detector's getters and through pc.Traced and pc.debugOutput,
 * which show the debug lines written. The cases cover ASF capability from SMBIOS names and the
 * provider, and AMT presence from devices and the AMT table. They also cover firmware version
 * rules, provisioning and failed engine commands, and what a second Detect resets. The capability
 * printout and the provider checks are tested last.
 */
#include "detect/asf_detector.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "detect/detector_test_pc.h"

namespace orbhelm {
namespace {

using test::AmtTable;
using test::AsfTable;
using test::DetectorTestPc;
using test::StringArray;

// Adapter ids and descriptions at matching indices. The cases below show a selected adapter
// picking up the description at its own index.
const std::vector<std::u16string> kAdapters = {u"{AAAA-0001}", u"{BBBB-0002}"};
const std::vector<std::u16string> kDescriptions = {u"Broadcom NetXtreme", u"Intel(R) 82566DM"};

// Gathers one detector's ASF answers so a case compares them in one step. operator== and PrintTo
// let EXPECT_EQ compare the answers and print them on failure.
struct AsfAnswer {
    bool capable;
    bool enabled;
    uint32_t level;
    uint32_t vendor;
    std::u16string description;
};

AsfAnswer AnswerOf(const AsfDetector& detector) {
    return {detector.IsAsfCapable(), detector.IsAsfEnabled(), detector.GetAsfLevel(),
            detector.GetVendor(), detector.GetAdapterDescription()};
}

bool operator==(const AsfAnswer& a, const AsfAnswer& b) {
    return a.capable == b.capable && a.enabled == b.enabled && a.level == b.level &&
           a.vendor == b.vendor && a.description == b.description;
}

void PrintTo(const AsfAnswer& a, std::ostream* os) {
    *os << "{capable " << a.capable << ", enabled " << a.enabled << ", level " << a.level
        << ", vendor " << a.vendor << ", \"" << ToUtf8(a.description) << "\"}";
}

// In these cases the names decide capability and vendor. A name containing ASF in any letter case
// makes the PC capable at level 2. The vendor is settled only when the PC is capable.
TEST(IntelAsf, TheSmbiosTableAndTheProviderDecide) {
    struct Case {
        const char* name;
        test::SmbiosTable table;
        std::optional<std::vector<Variant>> service;  // SupportedAdapters, descriptions,
                                                      // SelectedAdapter, Enable
        bool serviceClass;
        AsfAnswer expected;
    };
    const Variant adapters = StringArray(kAdapters);
    const Variant descriptions = StringArray(kDescriptions);
    // For kVendorIntel, enabled comes from the provider. It needs a non-empty adapter list, a
    // non-null selection and Enable true; an unlisted selection still counts. A description
    // appears only when the selection matches a listed id ignoring case and a description exists
    // at that index. For other vendors, enabled here follows the table and the provider's Enable
    // is ignored.
    const Case cases[] = {
        {"second name with ASF, no provider instance",
         AsfTable(1, 2, 1, {"Intel_ASF", "Intel_ASF_001"}),
         std::nullopt,
         true,
         {true, false, 2, kVendorIntel, u""}},
        {"NVIDIA: the provider is never asked",
         AsfTable(1, 2, 1, {"NV", "NVIDIA_ASF_001"}),
         std::vector<Variant>{adapters, descriptions, Variant::Bstr(kAdapters[0]),
                              Variant::Bool(false)},
         true,
         {true, true, 2, kVendorNvidia, u""}},
        {"Nvidia in mixed case",
         AsfTable(1, 2, 0, {"x", "Nvidia asf"}),
         std::nullopt,
         false,
         {true, false, 2, kVendorNvidia, u""}},
        {"first name only",
         AsfTable(1, 0, 1, {"board asf"}),
         std::nullopt,
         true,
         {true, true, 2, kVendorNone, u""}},
        {"no name with ASF",
         AsfTable(1, 2, 1, {"Intel", "Alerting"}),
         std::nullopt,
         true,
         {false, true, 0, kVendorNone, u""}},
        {"selected adapter in other letter case",
         AsfTable(1, 2, 0, {"Intel_ASF", "Intel_ASF_001"}),
         std::vector<Variant>{adapters, descriptions, Variant::Bstr(u"{bbbb-0002}"),
                              Variant::Bool(true)},
         true,
         {true, true, 2, kVendorIntel, kDescriptions[1]}},
        {"selected adapter not listed",
         AsfTable(1, 2, 0, {"Intel_ASF", "Intel_ASF_001"}),
         std::vector<Variant>{adapters, descriptions, Variant::Bstr(u"{CCCC-0003}"),
                              Variant::Bool(true)},
         true,
         {true, true, 2, kVendorIntel, u""}},
        {"alerting switched off",
         AsfTable(1, 2, 1, {"Intel_ASF", "Intel_ASF_001"}),
         std::vector<Variant>{adapters, descriptions, Variant::Bstr(kAdapters[0]),
                              Variant::Bool(false)},
         true,
         {true, false, 2, kVendorIntel, kDescriptions[0]}},
        {"no adapter listed",
         AsfTable(1, 2, 1, {"Intel_ASF", "Intel_ASF_001"}),
         std::vector<Variant>{Variant::Array(vt::kBstr, {}), descriptions,
                              Variant::Bstr(kAdapters[0]), Variant::Bool(true)},
         true,
         {true, false, 2, kVendorIntel, u""}},
        {"no adapter selected",
         AsfTable(1, 2, 1, {"Intel_ASF", "Intel_ASF_001"}),
         std::vector<Variant>{adapters, descriptions, Variant::Null(), Variant::Bool(true)},
         true,
         {true, false, 2, kVendorIntel, u""}},
        {"fewer descriptions than adapters",
         AsfTable(1, 2, 1, {"Intel_ASF", "Intel_ASF_001"}),
         std::vector<Variant>{adapters, StringArray({u"only one"}), Variant::Bstr(kAdapters[1]),
                              Variant::Bool(true)},
         true,
         {true, true, 2, kVendorIntel, u""}},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh simulated PC, built before the detector that reads it.
        DetectorTestPc pc;
        pc.SetTable(c.table);
        // With serviceClass false the provider class is absent. With it true but service nullopt,
        // the class exists with no instance.
        if (c.serviceClass) {
            pc.AddAsfService(c.service);
        }
        AsfDetector detector;
        // Detect reports success even when the provider or its instance is missing.
        EXPECT_TRUE(detector.Detect()) << c.name;
        EXPECT_EQ(AnswerOf(detector), c.expected) << c.name;
        bool asked = pc.Traced(u"IA_ASF_OOBAlertService instance exists.");
        // The test requires the provider to be queried in exactly the cases whose vendor is
        // kVendorIntel, and this trace line is the evidence.
        EXPECT_EQ(asked, c.expected.vendor == kVendorIntel) << c.name;
    }
}

TEST(IntelAsf, TracesOfASelectedAdapter) {
    DetectorTestPc pc;
    pc.SetTable(AsfTable(1, 2, 1, {"Intel_ASF", "Intel_ASF_001"}));
    // The selected id is not in the adapter list, yet Enable is true.
    pc.AddAsfService(std::vector<Variant>{StringArray(kAdapters), StringArray(kDescriptions),
                                          Variant::Bstr(u"{CCCC-0003}"), Variant::Bool(true)});
    AsfDetector detector;
    detector.Detect();
    // Enabled is still traced, and the raw SelectedAdapter and Enable values appear. The adapter
    // description is empty because the selection matched no listed id.
    for (const char16_t* line :
         {u"Detected that comptuer is ASF capable Intel_ASF_001", u"Detected that ASF is enabled",
          u"IA_ASF_OOBAlertService.SelectedAdapter: '{CCCC-0003}'",
          u"IA_ASF_OOBAlertService.Enable: 1", u"Adapter: ''"}) {
        EXPECT_TRUE(pc.Traced(line)) << ToUtf8(line);
    }
}

TEST(Detect, APcWithoutManagementHardware) {
    DetectorTestPc pc;
    // A table with one entry whose strings contain no ASF name and no AMT entry. Every capability
    // comes out false and each text answer is empty.
    pc.SetTable(test::SmbiosTable().Add(0, {1, 2, 0, 0xf0}, {"Vendor", "1.0"}).End());
    AsfDetector detector;
    EXPECT_TRUE(detector.Detect());
    EXPECT_EQ(AnswerOf(detector), (AsfAnswer{false, false, 0, kVendorNone, u""}));
    EXPECT_FALSE(detector.IsAmtCapable() || detector.IsAmtEnabled() || detector.IsAmtConfigured() ||
                 detector.IsDashCapable() || detector.IsDashFirmwareEnabled() ||
                 detector.IsHeciPresent() || detector.IsDashDriverLoaded());
    EXPECT_EQ(detector.GetHeciDriverVersion(), u"");
    EXPECT_EQ(detector.GetAmtVersion(), u"");
    EXPECT_EQ(detector.GetProvisioningState(), 0u);
}

// Without SMBIOS the Intel pass does not look at PnP devices, and still succeeds.
TEST(Detect, UnreadableSmbiosSkipsThePnpCheck) {
    // No SetTable call, so SMBIOS cannot be read. The AMT-looking device must not make the PC AMT
    // capable, and the AMT table search is never traced.
    DetectorTestPc pc;
    pc.AddPnpDevices({u"Intel(R) Active Management Technology - SOL"});
    AsfDetector detector;
    EXPECT_TRUE(detector.Detect());
    EXPECT_FALSE(detector.IsAmtCapable());
    EXPECT_FALSE(pc.Traced(u"AMT signature not found\n"));
}

TEST(AmtPresence, PnpDevicesAndTheSmbiosAmtTable) {
    struct Case {
        const char* name;
        std::vector<std::u16string> devices;
        std::optional<test::SmbiosTable> amtTable;
        bool capable;
        bool enabled;
    };
    // When the AMT table is present, it decides capability whatever the devices say. Without it, a
    // device name containing AMT, HECI or BROADWATER in any case makes the PC capable, but never
    // enabled. The interface device has none of these markers.
    const Case cases[] = {
        {"the table's capable byte 0 wins over the device",
         {u"Intel(R) Active Management Technology - SOL"},
         AmtTable(0),
         false,
         false},
        {"the table's capable byte 1 wins over no device", {u"Audio"}, AmtTable(1, 0), true, false},
        {"a device without a table", {u"intel(r) heci controller"}, std::nullopt, true, false},
        {"BROADWATER", {u"Broadwater chipset"}, std::nullopt, true, false},
        {"AMT within another word", {u"GAMTRONIC"}, std::nullopt, true, false},
        {"the management engine interface is not AMT",
         {u"Intel(R) Management Engine Interface"},
         std::nullopt,
         false,
         false},
        {"flag bytes other than 1 count as set", {}, AmtTable(1, 3, 0, 3, 0), true, true},
    };
    for (const Case& c : cases) {
        DetectorTestPc pc;
        // Cases without an AMT table still get a minimal table, so SMBIOS is readable and the PnP
        // check runs.
        pc.SetTable(c.amtTable ? *c.amtTable
                               : test::SmbiosTable().Add(0, {1, 2, 0, 0xf0}, {"V", "1"}).End());
        pc.AddPnpDevices(c.devices);
        AsfDetector detector;
        detector.Detect();
        EXPECT_EQ(detector.IsAmtCapable(), c.capable) << c.name;
        EXPECT_EQ(detector.IsAmtEnabled(), c.enabled) << c.name;
        // In these cases the vendor is kVendorIntel exactly when the PC is AMT capable.
        EXPECT_EQ(detector.GetVendor(), c.capable ? kVendorIntel : kVendorNone) << c.name;
        // The table trace is written whenever the AMT table is present, even when its capable byte
        // is 0.
        EXPECT_EQ(pc.Traced(c.amtTable ? u"AMT signature found, read the AMT Capable flag\n"
                                       : u"AMT signature not found\n"),
                  true)
            << c.name;
    }
}

TEST(AmtPresence, FlagsAreTracedWhenCapable) {
    DetectorTestPc pc;
    // The traced flags show enabled and SOL set, and IDE-R and network clear.
    pc.SetTable(AmtTable(1, 1, 0, 1, 0));
    AsfDetector detector;
    detector.Detect();
    EXPECT_TRUE(
        pc.Traced(u"Intel(R) AMT detection results: enabled=1, ideREnabled=0, "
                  u"solEnabled=1, networkEnabled=0"));
    EXPECT_TRUE(pc.Traced(u"AMT capable & vendor settled as Intel\n"));
    // The ASF level is 2 for this AMT-capable PC.
    EXPECT_EQ(detector.GetAsfLevel(), 2u);
}

// AMT firmware versions and what they do to the ASF and DASH answers, on a PC whose SMBIOS
// says ASF enabled and AMT capable and enabled.
TEST(DetectAmt, VersionRules) {
    struct Case {
        const char* version;
        bool asf;
        bool dash;
        std::u16string traced;
    };
    // The major and minor numbers are parsed from the version text. 6.0 and 11.8 clear ASF and
    // make DASH capable, and 11.8 counting as newer shows the comparison is numeric, not textual.
    // 5.2 keeps ASF and adds DASH, while 5.1 and 5.0 keep ASF without DASH. Unparsable text reads
    // as 0.0.
    const Case cases[] = {
        {"6.0.30.1203", false, true, u"DetectAMT(): AMT vesion detetcted: '6.0.30.1203' (6.0)"},
        {"11.8.93", false, true, u"DetectAMT(): AMT vesion detetcted: '11.8.93' (11.8)"},
        {"5.2.10.1023", true, true, u"DetectAMT(): AMT vesion detetcted: '5.2.10.1023' (5.2)"},
        {"5.2", true, true, u"DetectAMT(): AMT vesion detetcted: '5.2' (5.2)"},
        {"5.1.20.1008", true, false, u"DetectAMT(): AMT vesion detetcted: '5.1.20.1008' (5.1)"},
        {"5.0", true, false, u"DetectAMT(): AMT vesion detetcted: '5.0' (5.0)"},
        {"x.y", true, false, u"DetectAMT(): AMT vesion detetcted: 'x.y' (0.0)"},
    };
    for (const Case& c : cases) {
        DetectorTestPc pc;
        // Entry 129 names ASF, and entry 130 starts with the $AMT signature the detector looks
        // for.
        pc.SetTable(test::SmbiosTable()
                        .Add(129, {1, 1, 0, 1}, {"Intel_ASF"})
                        .Add(130, {'$', 'A', 'M', 'T', 1, 1, 1, 1, 1, 0xA5, 0x0B, 4, 0, 0, 0, 0})
                        .End());
        // test::AmtEngine supplies a working engine. Only its code versions change per case.
        platform::host::ManagementEngine engine = test::AmtEngine();
        // Both entries get the same text, so the version could come from either.
        engine.amt->codeVersions = {{"Flash", c.version}, {"AMT", c.version}};
        pc.UseEngine(engine);
        AsfDetector detector;
        detector.Detect();
        EXPECT_EQ(detector.IsAsfCapable(), c.asf) << c.version;
        EXPECT_EQ(detector.IsAsfEnabled(), c.asf) << c.version;
        EXPECT_EQ(detector.IsDashCapable(), c.dash) << c.version;
        EXPECT_EQ(detector.IsDashFirmwareEnabled(), c.dash) << c.version;
        EXPECT_TRUE(pc.Traced(c.traced)) << c.version;
    }
}

TEST(DetectAmt, NoAmtEntryLeavesTheVersionEmpty) {
    DetectorTestPc pc;
    pc.SetTable(AmtTable(1));
    platform::host::ManagementEngine engine = test::AmtEngine();
    // Only the amt entry gives the version, so the Flash entry is not used even though it comes
    // first.
    engine.amt->codeVersions = {{"Flash", "6.0.30.1203"}, {"amt", "6.2.0.1000"}};
    pc.UseEngine(engine);
    AsfDetector detector;
    detector.Detect();
    EXPECT_EQ(detector.GetAmtVersion(), u"6.2.0.1000");  // the description ignores case
    // AMTApps does not match the description, so no version is found and DASH is not capable, as
    // with an unparsable version.
    engine.amt->codeVersions = {{"Flash", "6.0.30.1203"}, {"AMTApps", "6.0.30.1203"}};
    pc.UseEngine(engine);
    // The same detector runs again with the changed engine, so the first pass's version must not
    // carry over.
    detector.Detect();
    EXPECT_EQ(detector.GetAmtVersion(), u"");
    EXPECT_FALSE(detector.IsDashCapable());
}

TEST(DetectAmt, ProvisioningAndTheAuditRecord) {
    DetectorTestPc pc;
    pc.SetTable(AmtTable(1));
    pc.UseEngine(test::AmtEngine());
    AsfDetector detector;
    detector.Detect();
    EXPECT_TRUE(detector.IsHeciPresent());
    EXPECT_EQ(detector.GetHeciDriverVersion(), u"6.0.0.1179");
    // State 2 comes from the default test engine. With AMT capable, it counts as configured, and
    // the audit record is read.
    EXPECT_EQ(detector.GetProvisioningState(), 2u);
    EXPECT_TRUE(detector.IsAmtConfigured());
    EXPECT_EQ(detector.GetSetupAuditRecord().serverName, "prov.example.com");
    EXPECT_TRUE(pc.Traced(u"ProvState=2, Legacy=0, ZtcEnabled=0, TlsMode=0"));

    // Provisioned, but the PC is not AMT capable: not configured.
    DetectorTestPc notCapable;
    // The capable byte is 0 with the same engine. The state is still read, but configured also
    // needs AMT capability.
    notCapable.SetTable(AmtTable(0));
    notCapable.UseEngine(test::AmtEngine());
    AsfDetector second;
    second.Detect();
    EXPECT_EQ(second.GetProvisioningState(), 2u);
    EXPECT_FALSE(second.IsAmtConfigured());
}

TEST(DetectAmt, PthiClientThatCannotBeOpenedDisablesAmt) {
    DetectorTestPc pc;
    pc.SetTable(AmtTable(1));
    platform::host::ManagementEngine engine = test::AmtEngine();
    // Connecting to the PTHI client fails with kDeviceNotConnected. HECI still counts as present
    // and the table still makes AMT capable, but AMT is treated as disabled and unconfigured.
    platform::host::HeciFault fault = test::Fault(platform::host::HeciFault::Kind::ConnectFailure);
    fault.client = platform::host::kPthiClient;
    fault.error = error::kDeviceNotConnected;
    engine.faults.push_back(fault);
    pc.UseEngine(engine);
    AsfDetector detector;
    detector.Detect();
    EXPECT_TRUE(detector.IsHeciPresent());
    EXPECT_TRUE(detector.IsAmtCapable());
    EXPECT_FALSE(detector.IsAmtEnabled());
    EXPECT_FALSE(detector.IsAmtConfigured());
    EXPECT_TRUE(pc.Traced(u"DetectAMT(): command.PTHIClient.Init() failed, so AMT is disabled"));
}

TEST(DetectAmt, FailedCommandsDoNotStopTheOthers) {
    DetectorTestPc pc;
    pc.SetTable(AmtTable(1));
    platform::host::ManagementEngine engine = test::AmtEngine();
    // A nonzero status field in the code-versions reply fails only that command. The traced number
    // is 0x4000 in decimal, 16384. The version stays empty, while provisioning and the audit
    // record still come through.
    platform::host::HeciFault fault = test::Fault(platform::host::HeciFault::Kind::StatusField);
    fault.command = platform::host::pthi_command::kCodeVersions;
    fault.value = 0x4000;
    engine.faults.push_back(fault);
    pc.UseEngine(engine);
    AsfDetector detector;
    detector.Detect();
    EXPECT_TRUE(pc.Traced(u"DetectAMT(): GetCodeVersions() failed, 16384"));
    EXPECT_EQ(detector.GetAmtVersion(), u"");
    EXPECT_TRUE(detector.IsAmtConfigured());
    EXPECT_EQ(detector.GetSetupAuditRecord().serverName, "prov.example.com");
}

// What the reset leaves alone: the driver versions stay from the last pass that set them.
TEST(Detect, ASecondDetectStartsFromAResetRecord) {
    DetectorTestPc pc;
    pc.SetTable(AmtTable(1));
    pc.UseEngine(test::AmtEngine());
    AsfDetector detector;
    detector.Detect();
    ASSERT_TRUE(detector.IsAmtConfigured());
    // With the driver gone, the second pass finds no HECI. Each answer below that clears shows it
    // was reset rather than kept from the first pass.
    pc.machine.managementEngine.driverInstalled = false;
    detector.Detect();
    EXPECT_FALSE(detector.IsHeciPresent());
    EXPECT_FALSE(detector.IsAmtConfigured());
    EXPECT_EQ(detector.GetProvisioningState(), 0u);
    EXPECT_EQ(detector.GetAmtVersion(), u"");
    EXPECT_EQ(detector.GetSetupAuditRecord().serverName, "");
    EXPECT_EQ(detector.GetHeciDriverVersion(), u"6.0.0.1179");
}

TEST(DetectAndPrintCapabilities, TheEightLines) {
    DetectorTestPc pc;
    pc.SetTable(AmtTable(1));
    pc.UseEngine(test::AmtEngine());
    AsfDetector detector;
    // No Detect call precedes this one, so the TRUE answers show that it detects before printing.
    EXPECT_TRUE(DetectAndPrintCapabilities(detector));
    std::vector<std::u16string> lines;
    // Keeps only the eight capability lines, in the order they were written, and drops other debug
    // output.
    for (const std::u16string& text : pc.debugOutput()) {
        for (const char16_t* start :
             {u"AMT capable: ", u"AMT enabled: ", u"AMT configured: ", u"Dash capable: ",
              u"Dash firmware enabled: ", u"Dash configured: ", u"AMT WMI provider available: ",
              u"Broadcom DASH WMI provider available: "}) {
            if (text.starts_with(start)) {
                lines.push_back(text);
            }
        }
    }
    // Dash configured and both provider checks print FALSE, because this simulated PC adds no
    // management namespaces.
    EXPECT_EQ(lines, (std::vector<std::u16string>{
                         u"AMT capable: TRUE\n", u"AMT enabled: TRUE\n", u"AMT configured: TRUE\n",
                         u"Dash capable: TRUE\n", u"Dash firmware enabled: TRUE\n",
                         u"Dash configured: FALSE\n", u"AMT WMI provider available: FALSE\n",
                         u"Broadcom DASH WMI provider available: FALSE\n"}));
}

// Without the Broadcom namespace every live provider check answers no, with its own line.
TEST(ProviderChecks, WithoutTheManagementNamespaces) {
    // No table, engine or provider is added. The exact debug output fixes both the messages and
    // their order.
    DetectorTestPc pc;
    AsfDetector detector;
    // The answer is text, and it is empty when the namespace cannot be opened.
    EXPECT_EQ(detector.IsBrcWmiProviderAvailable(), u"");
    EXPECT_FALSE(detector.IsDashConfigured());
    EXPECT_FALSE(detector.IsAmtWmiProviderAvailable());
    EXPECT_FALSE(detector.IsDashWmiProviderAvailable());
    EXPECT_EQ(pc.debugOutput(),
              (std::vector<std::u16string>{
                  u"IsBrcWmiProviderAvailable: Unable to connect to namespace 'rootBrcmBnxNS'.",
                  u"IsBrcWmiProviderAvailable: 0",
                  u"AsfDetector::IsDashConfigured: unable to get instsance(s) for CIM_Account wmi "
                  u"class.\n",
                  u"IsAmtWmiProviderAvailable(): Failed to connect to namespace 'root\\Intel_ME'.",
                  u"IsAmtWmiProviderAvailable(): Failed to connect to namespace "
                  u"'root\\BrcmBnxNS'."}));
}

}  // namespace
}  // namespace orbhelm
