// A DASH set task of Orbhelm64.exe under Wine, on the bmapi.dll double beside it: the
// adapter's configuration blob changed, the DASH status posted, the result document written.
#include <gtest/gtest.h>

#include "agent_double.h"
#include "broadcom/config_blob.h"
#include "broadcom/dash_settings.h"
#include "broadcom/property_cases.h"
#include "broadcom/scrambling_constant.h"
#include "common/base64.h"
#include "common/format.h"
#include "common/text.h"
#include "orbhelm64_dash_task.h"

namespace orbhelm {
namespace {

// The task document gives three properties of the adapter named brcm, one with a base64 value and
// two typed as bool and int, plus an RSA key in base64. The test checks the key in the log, in the
// written blob and in the posted events.
TEST_F(Orbhelm64DashTask, DashSetChangesTheAdaptersConfiguration) {
    test::AgentDouble agent;
    // These are arbitrary bytes, including 0 and 0xFE. The length attribute of rsa_file_content
    // must equal their count, 8, and the log line reports that same size.
    const std::vector<uint8_t> rsaKey = {'R', 'S', 'A', 0, 1, 2, 3, 0xFE};
    PutItem(L"dash.xml",
            u"<agentXml><taskDashSet name=\"Configure DASH\" taskGuid=\"tg\" instanceGuid=\"ig\">"
            u"<schema>"
            u"<property name=\"dash.AdminPasswd\" adapter=\"brcm\" wmiClassName=\"BRCM_DRIVER\" "
            u"wmiPropName=\"BRCM_DASH:AdminPasswd\" invClassGuid=\"c\" invColumn=\"c0\" "
            u"value=\"9GvT4xIKT5tFVblmmmmsTIKbOfzCgg==\"/>"
            u"<property name=\"dash.EnableHTTP\" adapter=\"brcm\" wmiClassName=\"BRCM_DRIVER\" "
            u"wmiPropName=\"BRCM_DASH:EnableHTTP\" wmiDataType=\"bool\" invClassGuid=\"c\" "
            u"invColumn=\"c1\" value=\"True\"/>"
            u"<property name=\"dash.HTTP_TIMEOUT\" adapter=\"brcm\" wmiClassName=\"BRCM_DRIVER\" "
            u"wmiPropName=\"BRCM_DASH:HTTP_TIMEOUT\" wmiDataType=\"int\" invClassGuid=\"c\" "
            u"invColumn=\"c2\" value=\"120\"/>"
            u"</schema><rsa_file_content length=\"8\">" +
                Base64Encode(rsaKey) +
                u"</rsa_file_content></taskDashSet><taskGet><schema/></taskGet></agentXml>");
    // The task reads dash.xml from the agent double and writes its result to result.xml.
    // /MODE=TASK is what sends the run down the task path.
    wine::DebugSession session = Run(L"/MODE=TASK /FILE=\"dash.xml\" /OUT=\"result.xml\"");
    EXPECT_EQ(session.exitCode, 0u);
    EXPECT_TRUE(Has(session, L"TaskProcessor::Run: ASF vendor is 3."));
    EXPECT_TRUE(Has(session, L"TaskProcessor::DashKeysProcessor - Try to put RSA Key(size 8)."));

    // The blob is the one the program handed to the bmapi.dll double. It is decoded with the
    // fixture's key_, the same key used for the RSA record below.
    ConfigBlob blob = Written();
    DashSettings settings;
    DecodeSettings(blob, key_, settings);
    // EnableHTTP="True" must appear as bit 4 of the flags, which has the value 16.
    // HTTP_TIMEOUT="120" must appear as an httpTimeout of 120.
    EXPECT_EQ(settings.management.Number("flags") & (1u << 4), 1u << 4);
    EXPECT_EQ(settings.management.Number("httpTimeout"), 120u);
    EXPECT_EQ(settings.account.Text("password"), "Dash-Admin1");
    std::vector<uint8_t> stored;
    // Record index 0 of the RSA type must come back byte for byte equal to the 8 bytes sent.
    ASSERT_EQ(blob.ReadRecord(record_type::kRsaKey, 0, key_, stored), blob_result::kOk);
    EXPECT_EQ(stored, rsaKey);

    auto events = agent.Events();
    // Exactly three events are expected, in this order: an empty inventory, an inventory opening a
    // dataClass, and the status row. In the status row, c0 and c1 repeat taskGuid "tg" and
    // instanceGuid "ig", c2 is the task name, c6 is the code 0 and c7 is "Succeeded.".
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].second, u"<body><inventory></inventory></body>");
    EXPECT_TRUE(events[1].second.starts_with(
        u"<body>\n<inventory>\n<dataClass guid=\"BD10D58F-72BE-4e2e-83BF-192B0E175B57\">"));
    EXPECT_EQ(events[2].second,
              u"<body>\n<inventory>\n<dataClass guid=\"569F0227-55EA-4dc9-AD7F-F128962DCAA4\">\n"
              u"<data>\n<resource>\n<row c0=\"tg\" c1=\"ig\" c2=\"Configure DASH\" c3=\"\" "
              u"c4=\"\" c5=\"\" c6=\"0\" c7=\"Succeeded.\" "
              u"c8=\"00000000-0000-0000-0000-000000000000\" />\n</resource>\n</data>\n"
              u"</dataClass>\n</inventory>\n</body>");
    // The result document must report success with code 0.
    EXPECT_EQ(ResultDocument(), ExpectedResult(true, 0));
}

}  // namespace
}  // namespace orbhelm
