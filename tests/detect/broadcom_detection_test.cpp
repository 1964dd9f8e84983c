/*
 * Checks what AsfDetector reports when the simulated management library holds DASH and ASF
 * adapters. Each case fills a DetectorTestPc's machine with adapters, configuration blobs and
 * forced call statuses, then builds a fresh AsfDetector and checks its getters and the trace. The
 * detector is handed nothing, so it sees only what the test PC set up before it was constructed.
 * Detect() runs the table-based pass and then the DASH pass, so the mixed cases show which answers
 * the later pass replaces and which it leaves. DetectBroadcomAsf() is also called on its own to
 * check the walk over adapters' ASF tables.
 */
#include <gtest/gtest.h>

#include "broadcom/bmapi_records.h"
#include "broadcom/dash_settings.h"
#include "broadcom/scrambling_constant.h"
#include "detect/asf_detector.h"
#include "detect/detector_test_pc.h"
#include "support/broadcom_adapters.h"

namespace orbhelm {
namespace {

using platform::host::BroadcomAdapter;
using test::DetectorTestPc;

// Turns the DASH adapter of this handle into one that answers the ASF table query: capabilities
// becomes 1, and the two words are written little-endian at their BmapiAsfTable offsets. In
// TheFirstAsfAdapterMakesTheVendor, guiConfig 0x81 is expected to give level 2 and 0x80 level 1,
// while flags 1 and 0 give enabled true and false.
BroadcomAdapter AsfAdapter(uint32_t handle, uint32_t guiConfig, uint32_t flags) {
    BroadcomAdapter adapter = test::DashAdapter(handle);
    adapter.capabilities = 1;
    ByteWriter(adapter.asfTable).U32Le(BmapiAsfTable::kGuiConfig, guiConfig);
    ByteWriter(adapter.asfTable).U32Le(BmapiAsfTable::kFlags, flags);
    return adapter;
}

// A DASH configuration whose management record has these flags.
std::vector<uint8_t> Configuration(uint32_t managementFlags) {
    // The encoder gets 1024 bytes of room, but only the used prefix is returned, so the
    // configuration is exactly as long as the one encoded record.
    ConfigBlob blob(1024);
    DashRecord management(kManagementRecord);
    management.SetNumber(kFlagsField, managementFlags);
    // EXPECT_EQ rather than ASSERT: a failed encode is recorded against the calling test, and
    // whatever blob.used() holds is still returned.
    EXPECT_EQ(EncodeRecord(blob, management, -1, ScrambleKey{kDefaultScramblingConstant}),
              blob_result::kOk);
    return {blob.used().begin(), blob.used().end()};
}

// Each row pairs a DASH adapter of handle 7 with, when intelAsf is set, an enabled type-129 table
// and a service instance that selects adapter {A}. With 0xFF0000A3 the DASH pass reports ASF on.
// With 0xFF0000A2 its "off" replaces the enabled table's answer. An all-0xFF configuration still
// gives the DASH vendor and name but keeps ASF enabled from the earlier pass. An empty
// configuration leaves kVendorIntel, the table's description and an empty driver version.
TEST(BroadcomDash, TheDashPassRunsAfterTheIntelPassAndWins) {
    struct Case {
        const char* name;
        bool intelAsf;
        std::vector<uint8_t> config;
        bool driverLoaded;
        uint32_t vendor;
        bool asfCapable;
        bool asfEnabled;
        std::u16string description;
        std::u16string driverVersion;
    };
    // The description expected whenever the DASH pass claims the vendor.
    const std::u16string kName = u"Broadcom NetXtreme Gigabit Ethernet #7";
    const Case cases[] = {
        {"DASH alone, ASF on", false, Configuration(0xFF0000A3), true, kVendorBroadcomDash, true,
         true, kName, u"12.4.14.3"},
        {"DASH beside Intel ASF: ASF as the DASH adapter has it", true, Configuration(0xFF0000A2),
         false, kVendorBroadcomDash, true, false, kName, u"12.4.14.3"},
        {"an unreadable configuration leaves the Intel answer", true,
         std::vector<uint8_t>(1024, 0xFF), true, kVendorBroadcomDash, true, true, kName,
         u"12.4.14.3"},
        {"no configuration area: Intel ASF stays",
         true,
         {},
         true,
         kVendorIntel,
         true,
         true,
         u"Intel(R) 82566DM",
         u""},
    };
    // Every case gets its own test PC and detector, so nothing carries over between rows.
    for (const Case& c : cases) {
        DetectorTestPc pc;
        if (c.intelAsf) {
            pc.SetTable(test::AsfTable(1, 2, 1, {"Intel_ASF", "Intel_ASF_001"}));
            // After AddAsfService prepends the Name, the instance holds the supported adapters,
            // their descriptions, the selected adapter and Enable. {A} is the one listed adapter,
            // so the table pass finds a description to report.
            pc.AddAsfService(std::vector<Variant>{test::StringArray({u"{A}"}),
                                                  test::StringArray({u"Intel(R) 82566DM"}),
                                                  Variant::Bstr(u"{A}"), Variant::Bool(true)});
        }
        // The library is present in every row, including the last one, whose configuration is
        // empty.
        pc.machine.bmapi.present = true;
        BroadcomAdapter adapter = test::DashAdapter(7);
        adapter.config = c.config;
        adapter.driverLoaded = c.driverLoaded;
        pc.machine.bmapi.adapters = {adapter};
        AsfDetector detector;
        EXPECT_TRUE(detector.Detect()) << c.name;
        EXPECT_EQ(detector.GetVendor(), c.vendor) << c.name;
        EXPECT_EQ(detector.IsAsfCapable(), c.asfCapable) << c.name;
        EXPECT_EQ(detector.IsAsfEnabled(), c.asfEnabled) << c.name;
        EXPECT_EQ(detector.GetAdapterDescription(), c.description) << c.name;
        // The DASH capability and firmware answers follow the vendor, and the loaded answer also
        // needs driverLoaded. Row 2 expects not loaded, yet still a version of 12.4.14.3.
        bool dash = c.vendor == kVendorBroadcomDash;
        EXPECT_EQ(detector.IsDashCapable(), dash) << c.name;
        EXPECT_EQ(detector.IsDashFirmwareEnabled(), dash) << c.name;
        EXPECT_EQ(detector.IsDashDriverLoaded(), dash && c.driverLoaded) << c.name;
        EXPECT_EQ(detector.GetDashDriverVersion(), c.driverVersion) << c.name;
        // Expected in every row, so the DASH pass runs even when its answer does not replace the
        // earlier one.
        EXPECT_TRUE(pc.Traced(u"Detection: Broadcom DASH ...")) << c.name;
    }
}

// The driver fields are not reset: a later pass without an adapter leaves them as they were.
TEST(BroadcomDash, DriverFieldsOutliveALaterDetection) {
    DetectorTestPc pc;
    pc.machine.bmapi.present = true;
    BroadcomAdapter adapter = test::DashAdapter(7);
    adapter.config = Configuration(0xFF0000A3);
    pc.machine.bmapi.adapters = {adapter};
    AsfDetector detector;
    detector.Detect();
    // With no adapters, the second pass has nothing to claim.
    pc.machine.bmapi.adapters.clear();
    detector.Detect();
    EXPECT_FALSE(detector.IsDashCapable());
    EXPECT_EQ(detector.GetVendor(), kVendorNone);
    EXPECT_TRUE(detector.IsDashDriverLoaded());
    EXPECT_EQ(detector.GetDashDriverVersion(), u"12.4.14.3");
}

// DetectBroadcomAsf() alone: the first adapter whose ASF table can be read sets the level, the
// enabled flag, the vendor and "BCM5761 ASF <handle>". In row 2, adapter 3's GetAsfTable is forced
// to status 20, so adapter 4 decides. No adapters still returns true with vendor none and traces
// rc=51, while a start status of 9 or a missing library returns false.
TEST(BroadcomAsf, TheFirstAsfAdapterMakesTheVendor) {
    struct Case {
        const char* name;
        bool present;
        std::vector<BroadcomAdapter> adapters;
        uint32_t startStatus;
        bool result;
        bool capable;
        bool enabled;
        uint32_t level;
        uint32_t vendor;
        std::u16string description;
        const char16_t* trace;
    };
    const Case cases[] = {
        {"an enabled adapter of level 2",
         true,
         {AsfAdapter(4, 0x81, 1)},
         0,
         true,
         true,
         true,
         2,
         kVendorBroadcomAsf,
         u"BCM5761 ASF 4",
         u"DetectBroadcomAsf(): asfEnabled=1"},
        {"a disabled adapter of level 1",
         true,
         {test::WithStatus(AsfAdapter(3, 1, 1), test::BmapiCall::GetAsfTable, 20),
          AsfAdapter(4, 0x80, 0)},
         0,
         true,
         true,
         false,
         1,
         kVendorBroadcomAsf,
         u"BCM5761 ASF 4",
         u"DetectBroadcomAsf(): asfEnabled=0"},
        {"no network adapters",
         true,
         {},
         0,
         true,
         false,
         false,
         0,
         kVendorNone,
         u"",
         u"DetectBroadcomAsf(): 6_1 (rc=51)"},
        {"the library does not start",
         true,
         {AsfAdapter(4, 1, 1)},
         9,
         false,
         false,
         false,
         0,
         kVendorNone,
         u"",
         u"Broadcom ASF NIC found..."},
        {"no library",
         false,
         {AsfAdapter(4, 1, 1)},
         0,
         false,
         false,
         false,
         0,
         kVendorNone,
         u"",
         u"Error on BmapiInitializeEx: 126"},
    };
    for (const Case& c : cases) {
        DetectorTestPc pc;
        pc.machine.bmapi.present = c.present;
        pc.machine.bmapi.adapters = c.adapters;
        // Zero means no forced status, so only the row that needs InitializeEx to fail sets one.
        if (c.startStatus != 0) {
            pc.machine.bmapi.statuses.Set(test::BmapiCall::InitializeEx, c.startStatus);
        }
        AsfDetector detector;
        EXPECT_EQ(detector.DetectBroadcomAsf(), c.result) << c.name;
        EXPECT_EQ(detector.IsAsfCapable(), c.capable) << c.name;
        EXPECT_EQ(detector.IsAsfEnabled(), c.enabled) << c.name;
        EXPECT_EQ(detector.GetAsfLevel(), c.level) << c.name;
        EXPECT_EQ(detector.GetVendor(), c.vendor) << c.name;
        EXPECT_EQ(detector.GetAdapterDescription(), c.description) << c.name;
        EXPECT_TRUE(pc.Traced(c.trace)) << c.name;
    }
}

// A library loader that throws std::bad_alloc instead of returning a status.
class ThrowingLibraries : public platform::Libraries {
public:
    Status LoadLibrary(std::u16string_view, std::unique_ptr<platform::Module>&) override {
        throw std::bad_alloc();
    }
};

// No status exists when the library start throws: the record stays as it was.
TEST(BroadcomAsf, AFailureToStartLeavesTheRecordAlone) {
    DetectorTestPc pc;
    ThrowingLibraries libraries;
    // Copies the current services, swaps in the throwing loader, and installs the copy through
    // ScopedServices for the rest of the test.
    platform::Services services = platform::Current();
    services.libraries = &libraries;
    platform::ScopedServices throwing(services);
    AsfDetector detector;
    // The throw does not escape DetectBroadcomAsf: it returns false and traces the failure, and
    // vendor and capability keep their initial values.
    EXPECT_FALSE(detector.DetectBroadcomAsf());
    EXPECT_TRUE(pc.Traced(u"DetectBroadcomAsf(): exception on initializing BMAPI"));
    EXPECT_EQ(detector.GetVendor(), kVendorNone);
    EXPECT_FALSE(detector.IsAsfCapable());
}

// The account state is compared as a number: 16 and 32768 hold a 6 but are other states.
TEST(DashConfigured, AnAccountEnabledButOffline) {
    struct Case {
        std::vector<int32_t> states;
        bool configured;
    };
    // Only row 1 holds an exact 6. The values 16, 32768 and 60 each contain the digit but are
    // other numbers, and an empty list or a lone 2 is not configured either.
    const Case cases[] = {{{2, 3, 6}, true}, {{16, 32768, 60}, false}, {{}, false}, {{2}, false}};
    for (const Case& c : cases) {
        using namespace platform;
        DetectorTestPc pc;
        std::vector<host::WmiInstance> accounts;
        for (int32_t state : c.states) {
            // Names run usera, userb and so on from the growing count, so each instance has its
            // own key; EnabledState is the second value.
            accounts.push_back(
                test::Instance({Variant::Bstr(u"user" + std::u16string(1, u'a' + accounts.size())),
                                Variant::I4(state)}));
        }
        test::AddWmiClass(pc.machine, u"root\\BrcmBnxNS",
                          {u"CIM_Account",
                           {{u"Name", cim_type::kString, true, {}},
                            {u"EnabledState", cim_type::kUint16, false, {}}},
                           {},
                           accounts});
        AsfDetector detector;
        EXPECT_EQ(detector.IsDashConfigured(), c.configured) << c.states.size();
        // The "offline account" line must be traced exactly when the answer is true.
        EXPECT_EQ(pc.Traced(u"AsfDetector::IsDashConfigured: at least one offline user account "
                            u"is found.\n"),
                  c.configured);
    }
}

}  // namespace
}  // namespace orbhelm
