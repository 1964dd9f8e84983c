// Event delivery through real COM: the program creates the agent's object, queries its sender
// and calls SendEvent by its place in the function table.
#include <gtest/gtest.h>

#include "agent_double.h"
#include "common/errors.h"
#include "events/agent_event_sender.h"
#include "events/combined_event.h"
#include "platform/win32/win32_services.h"

namespace orbhelm {
namespace {

class AgentEvents : public ::testing::Test {
protected:
    // COM is initialized on the test's thread before the test creates any object, and
    // uninitialized once the test has finished.
    AgentEvents() { platform::com().CoInitialize(); }
    ~AgentEvents() override { platform::com().CoUninitialize(); }

    platform::win32::Win32Services windows_;
    // This is declared after windows_, so the services it installs are built first and are
    // uninstalled before windows_ is destroyed.
    platform::ScopedServices installed_{windows_.services()};
};

TEST_F(AgentEvents, CombinedEventReachesTheAgentObject) {
    test::AgentDouble agent;
    CCombinedEvent combined;
    combined.AddDataClass(u"<dataClass guid=\"A\">\n</dataClass>\n");
    combined.AddDataClass(u"B \u00e9");
    EXPECT_TRUE(combined.PostEvents(kAgentEventClass));
    auto events = agent.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, u"1592B913-72F3-4c36-91D2-D4EDA21D2F96");
    EXPECT_EQ(
        events[0].second,
        u"<body><inventory><dataClass guid=\"A\">\n</dataClass>\nB \u00e9</inventory></body>");
}

TEST_F(AgentEvents, AnswerOtherThanSOkIsAFailedPost) {
    test::AgentDouble agent;
    agent.AnswerSendEvent(1);  // S_FALSE
    CCombinedEvent combined;
    combined.AddDataClass(u"A");
    EXPECT_FALSE(combined.PostEvents(kAgentEventClass));
    // The failed post still reached the object, so the event is recorded once.
    EXPECT_EQ(agent.Events().size(), 1u);
}

// There is no AgentDouble here, so the class key is absent and Obtain is expected to throw
// ComError with the class-not-registered code.
TEST_F(AgentEvents, WithoutTheAgentCreationThrows) {
    try {
        AgentEventSender::Obtain();
        FAIL() << "no exception";
    } catch (const ComError& e) {
        EXPECT_EQ(e.hr(), hresult::kClassNotRegistered);
    }
}

}  // namespace
}  // namespace orbhelm
