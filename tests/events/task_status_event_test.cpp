/*
 * Tests for TaskStatusEvent, which collects status records and turns them into task-status
 * fragments. The standard form writes eleven columns and the DASH form nine, each under its own
 * data-class guid. The message id stays in the records and is written in neither form. The Post
 * methods wrap a fragment in a body and an inventory element and send it to the agent. With no
 * records they send nothing and still return true.
 */
#include "events/task_status_event.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "common/text.h"
#include "support/test_pc.h"

namespace orbhelm {
namespace {

constexpr char16_t kUnexpectedId[] = u"{4F9EED0D-B788-4bde-8D48-44E8FB9D1959}";
constexpr char16_t kUnexpected[] = u"Unexpected exception during task execution.";

// Trace level 4 shows the CreateTaskStatus trace line, and the agent is registered so that posts
// go through.
class TaskStatusEventTest : public ::testing::Test {
protected:
    TaskStatusEventTest() {
        pc_.SetTraceLevel(4);
        pc_.machine.agent.eventObjectRegistered = true;
    }
    test::TestPc pc_;
};

// The group id, instance id and task name lead every row. They are followed by the property, the
// two value texts, the code and the message. c8 is always the all-zero guid, and c9 and c10 are
// left empty.
TEST_F(TaskStatusEventTest, RowsInTheOrderAddedWithElevenColumns) {
    TaskStatusEvent status;
    status.AddStatus(u"i.Enable", u"1", u"0", -1, u"{12ACF7C9-9D0E-41a8-B1F5-E0CBC835A65D}",
                     u"Unable to set property.");
    status.AddStatus(u"", u"", u"", -5, kUnexpectedId, kUnexpected);
    EXPECT_EQ(status.CreateTaskStatus(u"Set ASF Settings", u"{G}", u"{I}"),
              u"<dataClass guid=\"DA85115E-6E65-47b9-AAAA-F1C97CABE4A0\">\n<data>\n<resource>\n"
              u"<row c0=\"{G}\" c1=\"{I}\" c2=\"Set ASF Settings\" c3=\"i.Enable\" c4=\"1\" "
              u"c5=\"0\" c6=\"-1\" c7=\"Unable to set property.\" "
              u"c8=\"00000000-0000-0000-0000-000000000000\" c9=\"\" c10=\"\" />\n"
              u"<row c0=\"{G}\" c1=\"{I}\" c2=\"Set ASF Settings\" c3=\"\" c4=\"\" c5=\"\" "
              u"c6=\"-5\" c7=\"Unexpected exception during task execution.\" "
              u"c8=\"00000000-0000-0000-0000-000000000000\" c9=\"\" c10=\"\" />\n"
              u"</resource>\n</data>\n</dataClass>\n");
    // Only the standard form writes a trace line, once per call.
    EXPECT_EQ(pc_.debugOutput(), std::vector<std::u16string>{u"TaskStatusEvent:CreateTaskStatus"});
}

TEST_F(TaskStatusEventTest, DashRowsHaveNineColumnsAndTheIdIsWrittenNowhere) {
    TaskStatusEvent status;
    status.AddStatus(u"", u"", u"", -5, kUnexpectedId, kUnexpected);
    std::u16string dash = status.CreateDashTaskStatus(u"n", u"g", u"i");
    EXPECT_EQ(dash,
              u"<dataClass guid=\"569F0227-55EA-4dc9-AD7F-F128962DCAA4\">\n<data>\n<resource>\n"
              u"<row c0=\"g\" c1=\"i\" c2=\"n\" c3=\"\" c4=\"\" c5=\"\" c6=\"-5\" "
              u"c7=\"Unexpected exception during task execution.\" "
              u"c8=\"00000000-0000-0000-0000-000000000000\" />\n"
              u"</resource>\n</data>\n</dataClass>\n");
    // The message id is searched for in both forms to prove it is written in neither.
    EXPECT_EQ(dash.find(u"4F9EED0D"), std::u16string::npos);
    EXPECT_EQ(status.CreateTaskStatus(u"n", u"g", u"i").find(u"4F9EED0D"), std::u16string::npos);
    // The id and the message are kept unchanged in the records.
    ASSERT_EQ(status.records().size(), 1u);
    EXPECT_EQ(status.records()[0].messageId, kUnexpectedId);
    EXPECT_EQ(status.records()[0].message, kUnexpected);
}

// Plain texts are escaped once; value texts come escaped already and are taken as they are.
TEST_F(TaskStatusEventTest, EveryTextEscapedExactlyOnce) {
    TaskStatusEvent status;
    // The property and the message are plain text and get escaped. The two value texts arrive
    // already escaped ("a&lt;b", "&amp;") and come out the same.
    status.AddStatus(u"b\"<x>", u"a&lt;b", u"&amp;", -1, u"{id}", u"bad & \"worse\"");
    std::u16string row = status.CreateDashTaskStatus(u"Task \"A&B\"", u"<g>", u"i");
    EXPECT_NE(row.find(u"c0=\"&lt;g&gt;\" c1=\"i\" c2=\"Task &quot;A&amp;B&quot;\" "
                       u"c3=\"b&quot;&lt;x&gt;\" c4=\"a&lt;b\" c5=\"&amp;\" c6=\"-1\" "
                       u"c7=\"bad &amp; &quot;worse&quot;\" "),
              std::u16string::npos)
        << ToUtf8(row);
}

// With no records, both forms return empty text and both posts return true, with no event and no
// trace.
TEST_F(TaskStatusEventTest, NoRecordsNoDataClassNoTraceNoEvent) {
    TaskStatusEvent status;
    EXPECT_EQ(status.CreateTaskStatus(u"n", u"g", u"i"), u"");
    EXPECT_EQ(status.CreateDashTaskStatus(u"n", u"g", u"i"), u"");
    EXPECT_TRUE(status.PostTaskStatus(u"n", u"g", u"i"));
    EXPECT_TRUE(status.PostDashTaskStatus(u"n", u"g", u"i"));
    EXPECT_TRUE(pc_.machine.outbox.events().empty());
    EXPECT_TRUE(pc_.debugOutput().empty());
}

TEST_F(TaskStatusEventTest, PostsTheStatusWrappedInABody) {
    TaskStatusEvent status;
    status.AddStatus(u"", u"", u"", 0, u"{C352C07D-8816-4bf4-953C-48A2CF8730F1}", u"Succeeded.");
    EXPECT_TRUE(status.PostDashTaskStatus(u"n", u"g", u"i"));
    EXPECT_TRUE(status.PostTaskStatus(u"n", u"g", u"i"));
    const auto& events = pc_.machine.outbox.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].eventClass, u"1592B913-72F3-4c36-91D2-D4EDA21D2F96");
    // The body is "<body>\n<inventory>\n", then the fragment, then "</inventory>\n</body>", with
    // no newline before the closing inventory tag.
    EXPECT_EQ(events[0].body, u"<body>\n<inventory>\n" +
                                  status.CreateDashTaskStatus(u"n", u"g", u"i") +
                                  u"</inventory>\n</body>");
    EXPECT_EQ(events[1].body, u"<body>\n<inventory>\n" + status.CreateTaskStatus(u"n", u"g", u"i") +
                                  u"</inventory>\n</body>");
}

// Empty fragments are left out, and two empty ones send no event at all yet return true: four
// calls give three events.
TEST_F(TaskStatusEventTest, PostInventoryJoinsTheNonEmptyFragments) {
    EXPECT_TRUE(TaskStatusEvent::PostInventory(u"", u""));
    EXPECT_TRUE(TaskStatusEvent::PostInventory(u"A", u""));
    EXPECT_TRUE(TaskStatusEvent::PostInventory(u"", u"B"));
    EXPECT_TRUE(TaskStatusEvent::PostInventory(u"A", u"B"));
    const auto& events = pc_.machine.outbox.events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].body, u"<body>\n<inventory>\nA</inventory>\n</body>");
    EXPECT_EQ(events[1].body, u"<body>\n<inventory>\nB</inventory>\n</body>");
    EXPECT_EQ(events[2].body, u"<body>\n<inventory>\nAB</inventory>\n</body>");
}

// A send the agent refuses is no longer lost without a word.
TEST_F(TaskStatusEventTest, RefusedSendIsTracedAndFails) {
    // The refused result appears in the trace under PostInventory, which does the send for
    // PostTaskStatus.
    pc_.machine.agent.sendEventResult = static_cast<HResult>(0x80004005);
    TaskStatusEvent status;
    status.AddStatus(u"", u"", u"", -2, u"{id}", u"Failed to load task XML.");
    EXPECT_FALSE(status.PostTaskStatus(u"n", u"g", u"i"));
    EXPECT_EQ(pc_.debugOutput().back(),
              u"TaskStatusEvent::PostInventory: SendEvent failed: 0x80004005");
}

// An agent that cannot be reached raises a ComError instead of returning false.
TEST_F(TaskStatusEventTest, AnAgentThatCannotBeReachedRaises) {
    pc_.machine.agent.eventObjectRegistered = false;
    TaskStatusEvent status;
    status.AddStatus(u"", u"", u"", -1, u"{id}", u"Failed to create XML object.");
    EXPECT_THROW(status.PostTaskStatus(u"n", u"g", u"i"), ComError);
}

// The result row uses the Result form of a data class: a leading tab and resourceRef="1".
// JoinFragments simply joins the two texts, and an empty one adds nothing.
TEST(TaskStatusFragments, ResultRowAndJoins) {
    EXPECT_EQ(TaskStatusEvent::CreateResultRow(u"Zm9v", u"", u"YmFy"),
              u"\t<dataClass guid=\"afd8db5e-d090-4076-8698-337e559b786e\">\n<data>\n"
              u"<resource resourceRef=\"1\">\n<row c0=\"Zm9v\" c1=\"\" c2=\"YmFy\" />\n"
              u"</resource>\n</data>\n</dataClass>\n");
    EXPECT_EQ(TaskStatusEvent::JoinFragments(u"", u""), u"");
    EXPECT_EQ(TaskStatusEvent::JoinFragments(u"", u"<b/>"), u"<b/>");
    EXPECT_EQ(TaskStatusEvent::JoinFragments(u"<a/>", u""), u"<a/>");
    EXPECT_EQ(TaskStatusEvent::JoinFragments(u"<a/>", u"<b/>"), u"<a/><b/>");
}

}  // namespace
}  // namespace orbhelm
