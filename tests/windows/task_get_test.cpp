// A get task of Orbhelm64.exe under Wine, on the DASH adapter of the bmapi.dll double: the data
// classes it posts through the agent's event object double, the administrator's password
// encrypted by the real CryptoAPI, and the result document written to the extension library
// double.
#include <gtest/gtest.h>

#include "agent_double.h"
#include "orbhelm64_dash_task.h"
#include "platform/win32/win32_services.h"
#include "task/ce_basic_crypto.h"
#include "task/get_task_rows.h"

namespace orbhelm {
namespace {

TEST_F(Orbhelm64DashTask, GetTaskPostsItsDataClasses) {
    test::AgentDouble agent;
    PutItem(L"get-dash.xml",
            u"<taskGet><schema>"
            u"<property name=\"dash.EnableHTTP\" adapter=\"brcm\" wmiClassName=\"BRCM_DRIVER\" "
            u"wmiPropName=\"BRCM_DASH:EnableHTTP\" invClassGuid=\"7C90E2B5\" invColumn=\"c0\"/>"
            u"<property name=\"dash.HTTP_TIMEOUT\" adapter=\"brcm\" wmiClassName=\"BRCM_DRIVER\" "
            u"wmiPropName=\"BRCM_DASH:HTTP_TIMEOUT\" invClassGuid=\"7C90E2B5\" invColumn=\"c1\"/>"
            u"<property name=\"dash.AdminPasswd\" adapter=\"brcm\" wmiClassName=\"BRCM_DRIVER\" "
            u"wmiPropName=\"BRCM_DASH:AdminPasswd\" invClassGuid=\"7C90E2B5\" invColumn=\"c2\"/>"
            u"<property name=\"b.RemoteFunction\" adapter=\"brcm\" wmiClassName=\"BRCM_DRIVER\" "
            u"wmiPropName=\"BRCM_ASF_TABLE:RemoteFunction\" "
            u"invClassGuid=\"DB24F51E-DDAA-4d02-8B67-3565F29FEED8\"/>"
            u"<property name=\"b.AdminRights\" adapter=\"brcm\" wmiClassName=\"BRCM_DRIVER\" "
            u"wmiPropName=\"BRCM_ASF_TABLE:AdminRights\" "
            u"invClassGuid=\"DB24F51E-DDAA-4d02-8B67-3565F29FEED8\"/>"
            u"</schema></taskGet>");
    wine::DebugSession session = Run(L"/MODE=TASK /FILE=\"get-dash.xml\" /OUT=\"result.xml\"");
    EXPECT_EQ(session.exitCode, 0u);
    EXPECT_TRUE(Has(session, L"TaskProcessor::Run: ASF vendor is 3."));
    EXPECT_TRUE(Has(session, L"TaskProcessor::taskGet: finished"));

    // The password as the program encrypts it, with the same provider.
    std::u16string cipherText;
    {
        platform::win32::Win32Services windows;
        platform::ScopedServices installed(windows.services());
        ASSERT_EQ(
            CEBasicCrypto(kDefaultTaskSalt).Encrypt(u"old-pass", kDefaultTaskPassword, cipherText),
            error::kSuccess);
    }
    auto events = agent.Events();
    ASSERT_EQ(events.size(), 3u);  // the data classes, the inventory, the success
    EXPECT_EQ(events[0].first, u"1592B913-72F3-4c36-91D2-D4EDA21D2F96");
    EXPECT_EQ(events[0].second,
              u"<body><inventory>" +
                  test::DataClassOf(u"7C90E2B5",
                                    u"<row c0=\"0\" c1=\"30\" c2=\"" + cipherText + u"\" />\n") +
                  test::DataClassOf(
                      u"DB24F51E-DDAA-4d02-8B67-3565F29FEED8",
                      test::RightsRows(0, u"Operator") + test::RightsRows(15, u"Administrator")) +
                  u"</inventory></body>");
    EXPECT_NE(events[1].second.find(u"BD10D58F-72BE-4e2e-83BF-192B0E175B57"), std::u16string::npos);
    EXPECT_NE(events[2].second.find(u"c6=\"0\" c7=\"Succeeded.\""), std::u16string::npos);
    for (const auto& event : events) {
        EXPECT_EQ(event.second.find(u"old-pass"), std::u16string::npos);
    }
    for (const std::wstring& line : session.debugOutput) {
        EXPECT_EQ(line.find(L"old-pass"), std::wstring::npos);
    }
    EXPECT_EQ(ResultDocument(), ExpectedResult(true, 0));
}

}  // namespace
}  // namespace orbhelm
