/*
 * Tests for the discovery inventory. An AsfDetector is run against a simulated PC (its WMI
 * classes, its management table and its engine), and its findings are posted as a single row with
 * columns c0 to c14. PostedRow cuts that row out of the last posted body so the tests can compare
 * columns. SendDiscoveryInventory returns 0 when the agent takes the event with S_OK and -1
 * otherwise, including when an exception happens inside. SendAsfDiscoveryInventory obtains its own
 * sender.
 */
#include "events/discovery_inventory.h"

#include <gtest/gtest.h>

#include "app/entry.h"
#include "common/text.h"
#include "detect/asf_detector.h"
#include "detect/detector_test_pc.h"
#include "events/agent_event_sender.h"

namespace orbhelm {
namespace {

using test::AmtTable;
using test::DetectorTestPc;

constexpr char16_t kUuid[] = u"4C4C4544-0042-3510-8048-B5C04F565931";

// The fixture registers the agent's event object and gives the PC one computer-system product
// UUID.
class DiscoveryInventoryTest : public ::testing::Test {
protected:
    DiscoveryInventoryTest() {
        pc_.machine.agent.eventObjectRegistered = true;
        SetUuid(kUuid);
    }

    // Each call adds another Win32_ComputerSystemProduct class with one instance. A second call
    // does not replace the first; ValuesAreEscaped removes the first class by hand.
    void SetUuid(const std::u16string& uuid) {
        using namespace platform;
        test::AddWmiClass(pc_.machine, u"root\\CIMV2",
                          {u"Win32_ComputerSystemProduct",
                           {{u"UUID", cim_type::kString, false, {}}},
                           {},
                           {test::Instance({Variant::Bstr(uuid)})}});
    }

    // The one row of the posted inventory.
    std::u16string PostedRow() const {
        // Shows a placeholder instead of failing when nothing was posted, so a mismatch still
        // prints readable text.
        const auto& events = pc_.machine.outbox.events();
        if (events.empty()) {
            return u"(nothing posted)";
        }
        // Only the last event counts, so after a second send the row shows the newest result.
        const std::u16string& body = events.back().body;
        size_t start = body.find(u"<row ");
        // The row runs from "<row " up to, but not including, the newline after it.
        return body.substr(start, body.find(u"\n", start) - start);
    }

    DetectorTestPc pc_;
};

// With no management hardware, every flag column is "0" and every text column is empty; only the
// UUID fills c0.
TEST_F(DiscoveryInventoryTest, APcWithoutManagementHardware) {
    AsfDetector detector;
    detector.Detect();
    AgentEventSender sender = AgentEventSender::Obtain();
    EXPECT_EQ(SendDiscoveryInventory(sender, detector, RunOptions{}), 0);
    ASSERT_EQ(pc_.machine.outbox.events().size(), 1u);
    EXPECT_EQ(pc_.machine.outbox.events()[0].eventClass, kAgentEventClass);
    EXPECT_EQ(pc_.machine.outbox.events()[0].body,
              u"<body>\n<inventory>\n"
              u"<dataClass guid=\"BD10D58F-72BE-4e2e-83BF-192B0E175B57\">\n<data>\n<resource>\n"
              u"<row c0=\"4C4C4544-0042-3510-8048-B5C04F565931\" c1=\"0\" c2=\"0\" c3=\"0\" "
              u"c4=\"0\" c5=\"0\" c6=\"\" c7=\"0\" c8=\"\" c9=\"0\" c10=\"0\" c11=\"0\" c12=\"\" "
              u"c13=\"0\" c14=\"\" />\n"
              u"</resource>\n</data>\n</dataClass>\n</inventory>\n</body>");
    EXPECT_TRUE(pc_.Traced(u"Sending event on Carrowen.\n"));
}

// AmtTable(1) together with the AMT engine turns on the AMT columns, among them a firmware version
// in c6 and the HECI driver version in c8.
TEST_F(DiscoveryInventoryTest, AmtColumnsAndAStaleDriverVersion) {
    pc_.SetTable(AmtTable(1));
    pc_.UseEngine(test::AmtEngine());
    AsfDetector detector;
    detector.Detect();
    AgentEventSender sender = AgentEventSender::Obtain();
    SendDiscoveryInventory(sender, detector, RunOptions{});
    EXPECT_EQ(PostedRow(),
              u"<row c0=\"4C4C4544-0042-3510-8048-B5C04F565931\" c1=\"0\" c2=\"0\" c3=\"1\" "
              u"c4=\"1\" c5=\"1\" c6=\"6.0.30.1203\" c7=\"1\" c8=\"6.0.0.1179\" c9=\"1\" "
              u"c10=\"1\" c11=\"0\" c12=\"\" c13=\"0\" c14=\"\" />");

    // The driver is gone: the record keeps its old version, the row does not show it.
    pc_.machine.managementEngine.driverInstalled = false;
    // Detecting again after the driver is removed keeps the stored version in the detector, but
    // the row clears c7 and c8.
    detector.Detect();
    SendDiscoveryInventory(sender, detector, RunOptions{});
    EXPECT_EQ(detector.GetHeciDriverVersion(), u"6.0.0.1179");
    EXPECT_NE(PostedRow().find(u"c7=\"0\" c8=\"\" "), std::u16string::npos) << ToUtf8(PostedRow());
}

// The provider columns come from live WMI queries. Having the Intel_ME namespace at all (here with
// a placeholder class), the Broadcom accounts and the software identity set c1, c2 and c11. The
// version string goes into c12 in upper case: "bcm 14.2.1a" becomes "BCM 14.2.1A".
TEST_F(DiscoveryInventoryTest, ProviderColumnsComeFromLiveQueries) {
    using namespace platform;
    test::AddWmiClass(pc_.machine, u"root\\Intel_ME", {u"AMT_Placeholder", {}, {}, {}});
    test::AddWmiClass(
        pc_.machine, u"root\\BrcmBnxNS",
        {u"CIM_Account",
         {{u"Name", cim_type::kString, true, {}}, {u"EnabledState", cim_type::kUint16, false, {}}},
         {},
         {test::Instance({Variant::Bstr(u"a"), Variant::I4(2)}),
          test::Instance({Variant::Bstr(u"b"), Variant::I4(3)}),
          test::Instance({Variant::Bstr(u"c"), Variant::I4(6)})}});
    test::AddWmiClass(pc_.machine, u"root\\BrcmBnxNS",
                      {u"CIM_SoftwareIdentity",
                       {{u"VersionString", cim_type::kString, false, {}}},
                       {},
                       {test::Instance({Variant::Bstr(u"bcm 14.2.1a")})}});
    AsfDetector detector;
    detector.Detect();
    AgentEventSender sender = AgentEventSender::Obtain();
    SendDiscoveryInventory(sender, detector, RunOptions{});
    EXPECT_NE(PostedRow().find(u" c1=\"1\" c2=\"1\" "), std::u16string::npos)
        << ToUtf8(PostedRow());
    EXPECT_NE(PostedRow().find(u" c11=\"1\" c12=\"BCM 14.2.1A\" "), std::u16string::npos);
    EXPECT_TRUE(pc_.Traced(u"IsBrcWmiProviderAvailable: 11"));
    EXPECT_TRUE(pc_.Traced(
        u"AsfDetector::IsDashConfigured: at least one offline user account is found.\n"));
}

TEST_F(DiscoveryInventoryTest, ValuesAreEscaped) {
    // The UUID carries quotes and markup that would open a second row if they were written
    // unescaped.
    SetUuid(u"\"/><row c0=\"injected");  // the first instance wins: make it the only one
    pc_.machine.wmi.FindNamespace(u"root\\CIMV2")
        ->classes.erase(pc_.machine.wmi.FindNamespace(u"root\\CIMV2")->classes.begin());
    AsfDetector detector;
    detector.Detect();
    AgentEventSender sender = AgentEventSender::Obtain();
    SendDiscoveryInventory(sender, detector, RunOptions{});
    // The quotes and angle brackets come out escaped, so the row keeps a single c0.
    EXPECT_TRUE(PostedRow().starts_with(u"<row c0=\"&quot;/&gt;&lt;row c0=&quot;injected\" c1="))
        << ToUtf8(PostedRow());
}

// Both S_FALSE and E_FAIL give -1: only S_OK counts as taken.
TEST_F(DiscoveryInventoryTest, OnlySOkCountsAsTaken) {
    for (HResult answer : {hresult::kFalse, hresult::kFail}) {
        pc_.machine.agent.sendEventResult = answer;
        AsfDetector detector;
        detector.Detect();
        AgentEventSender sender = AgentEventSender::Obtain();
        EXPECT_EQ(SendDiscoveryInventory(sender, detector, RunOptions{}), -1);
        EXPECT_TRUE(
            pc_.debugOutput().back().starts_with(u"SendDiscoveryInventory: SendEvent failed: "));
    }
}

// An exception inside is written to the debugger whatever the trace level says.
TEST_F(DiscoveryInventoryTest, AnExceptionInsideIsWrittenUnfiltered) {
    // At trace level 0 ordinary lines are dropped, yet the exception line is still the only
    // output.
    pc_.SetTraceLevel(0);
    pc_.machine.agent.senderInterface = false;
    AsfDetector detector;
    detector.Detect();
    AgentEventSender sender = AgentEventSender::Obtain();
    EXPECT_EQ(SendDiscoveryInventory(sender, detector, RunOptions{}), -1);
    EXPECT_EQ(pc_.debugOutput(), std::vector<std::u16string>{u"SendDiscoveryInventory: exception"});
}

// Without a sender passed in, this call obtains one itself and traces its start and its result.
TEST_F(DiscoveryInventoryTest, SendAsfDiscoveryInventoryObtainsItsOwnSender) {
    AsfDetector detector;
    detector.Detect();
    EXPECT_EQ(SendAsfDiscoveryInventory(detector, RunOptions{}), 0);
    EXPECT_TRUE(pc_.Traced(u"SendAsfDiscoveryInventory: Sending ASF discovery inventory"));
    EXPECT_TRUE(pc_.Traced(u"SendAsfDiscoveryInventory: Result is 0"));

    // Once the agent is unregistered, obtaining the sender fails; the call returns -1 and traces
    // the exception instead of throwing.
    pc_.machine.agent.eventObjectRegistered = false;
    EXPECT_EQ(SendAsfDiscoveryInventory(detector, RunOptions{}), -1);
    EXPECT_EQ(pc_.debugOutput().back(), u"Exception on SendAsfDiscoveryInventory");
}

}  // namespace
}  // namespace orbhelm
