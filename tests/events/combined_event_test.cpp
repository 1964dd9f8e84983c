/*
 * Tests for CCombinedEvent, which collects data-class fragments and posts them as one agent event.
 * The fragments are joined in the order added and wrapped in a body and an inventory element. The
 * list is kept after posting, so a second post sends the same body again. Posting an empty list is
 * traced and counts as success. A refused send returns false, while an agent that cannot be
 * reached raises a ComError to the caller.
 */
#include "events/combined_event.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "events/agent_event_sender.h"
#include "support/test_pc.h"

namespace orbhelm {
namespace {

// Trace level 4 lets the PostEvents debug lines through, and the agent's event object is
// registered so that a sender can be obtained.
class CombinedEventTest : public ::testing::Test {
protected:
    CombinedEventTest() {
        pc_.SetTraceLevel(4);
        pc_.machine.agent.eventObjectRegistered = true;
    }
    test::TestPc pc_;
};

TEST_F(CombinedEventTest, PostsTheFragmentsInOrderAndKeepsThem) {
    CCombinedEvent combined;
    combined.AddDataClass(u"A");
    // An empty fragment still counts in GetCount but adds nothing to the body: "A", "" and "B"
    // give "AB".
    combined.AddDataClass(u"");
    combined.AddDataClass(u"B");
    EXPECT_EQ(combined.GetCount(), 3);
    EXPECT_TRUE(combined.PostEvents(kAgentEventClass));
    // The second post succeeds and sends the same fragments again, because posting does not clear
    // the list.
    EXPECT_TRUE(combined.PostEvents(kAgentEventClass));
    EXPECT_EQ(combined.GetCount(), 3);

    const auto& events = pc_.machine.outbox.events();
    ASSERT_EQ(events.size(), 2u);
    // kAgentEventClass goes out as this text.
    EXPECT_EQ(events[0].eventClass, u"1592B913-72F3-4c36-91D2-D4EDA21D2F96");
    EXPECT_EQ(events[0].body, u"<body><inventory>AB</inventory></body>");
    EXPECT_EQ(events[1].body, events[0].body);
    EXPECT_EQ(pc_.debugOutput(), (std::vector<std::u16string>{
                                     u"CCombinedEvent::PostEvents: try to send combined event.",
                                     u"CCombinedEvent::PostEvents: combined event sended : 38",
                                     u"CCombinedEvent::PostEvents: try to send combined event.",
                                     u"CCombinedEvent::PostEvents: combined event sended : 38",
                                 }));
}

// With no fragments, PostEvents reports success, sends no event and writes one trace line.
TEST_F(CombinedEventTest, EmptyListPostsNothing) {
    CCombinedEvent combined;
    EXPECT_TRUE(combined.PostEvents(kAgentEventClass));
    EXPECT_TRUE(pc_.machine.outbox.events().empty());
    EXPECT_EQ(pc_.debugOutput(),
              std::vector<std::u16string>{u"CCombinedEvent::PostEvents: Events stack is empty. "
                                          u"Nothing to send"});
}

// A send the agent does not accept is no longer reported as posted.
TEST_F(CombinedEventTest, RefusedSendIsTracedAndFails) {
    // The refused result is traced as "0x" followed by eight hex digits.
    pc_.machine.agent.sendEventResult = static_cast<HResult>(0x80004005);
    CCombinedEvent combined;
    combined.AddDataClass(u"A");
    EXPECT_FALSE(combined.PostEvents(kAgentEventClass));
    EXPECT_EQ(pc_.debugOutput().back(),
              u"CCombinedEvent::PostEvents: SendEvent failed: 0x80004005");
}

// An unregistered agent is not turned into a false result: the ComError reaches the caller.
TEST_F(CombinedEventTest, MissingAgentReachesTheCaller) {
    pc_.machine.agent.eventObjectRegistered = false;
    CCombinedEvent combined;
    combined.AddDataClass(u"A");
    try {
        combined.PostEvents(kAgentEventClass);
        FAIL() << "no exception";
    } catch (const ComError& e) {
        EXPECT_EQ(e.hr(), hresult::kClassNotRegistered);
    }
}

TEST_F(CombinedEventTest, SenderInterfaceMissingGivesEPointerOnTheCall) {
    pc_.machine.agent.senderInterface = false;
    // Obtain succeeds even without the interface; the failure comes only from SendEvent, as
    // kPointer, and nothing reaches the outbox.
    AgentEventSender sender = AgentEventSender::Obtain();  // E_NOINTERFACE: no exception yet
    try {
        sender.SendEvent(kAgentEventClass, u"body");
        FAIL() << "no exception";
    } catch (const ComError& e) {
        EXPECT_EQ(e.hr(), hresult::kPointer);
    }
    EXPECT_TRUE(pc_.machine.outbox.events().empty());
}

}  // namespace
}  // namespace orbhelm
