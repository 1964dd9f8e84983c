/*
 * Collects the status records of one task run and turns them into a task status or DASH task
 * status data class with one row per record, or into a three-column result data class.
 * CreateStatus holds the shared row layout: three task columns, the record's name, its required
 * and actual values already escaped, the code in decimal, the message, and the zero GUID. The
 * eleven-column form adds two empty columns. PostInventory joins two fragments, wraps them in body
 * and inventory tags and sends them through a freshly obtained sender.
 */
#include "events/task_status_event.h"

#include "common/format.h"
#include "events/agent_event_sender.h"
#include "events/data_class.h"
#include "support/trace.h"

namespace orbhelm {

namespace {

constexpr int kTaskStatusColumns = 11;
constexpr int kDashTaskStatusColumns = 9;

}  // namespace

void TaskStatusEvent::AddStatus(std::u16string_view name, std::u16string_view requiredValue,
                                std::u16string_view actualValue, int32_t code,
                                std::u16string_view messageId, std::u16string_view message) {
    // The parameters give messageId before message, but StatusRecord stores message first, so the
    // initializer lists them in the record's order.
    records_.push_back({std::u16string(name), std::u16string(requiredValue),
                        std::u16string(actualValue), code, std::u16string(message),
                        std::u16string(messageId)});
}

std::u16string TaskStatusEvent::CreateStatus(std::u16string_view trace,
                                             std::u16string_view dataClass, int columns,
                                             std::u16string_view taskName,
                                             std::u16string_view taskGuid,
                                             std::u16string_view instanceGuid) const {
    // Without records, no trace is written and an empty text comes back, which PostInventory
    // treats as nothing to send.
    if (records_.empty()) {
        return u"";
    }
    Trace(kTraceProgress, trace);
    DataClass status(dataClass);
    for (const StatusRecord& record : records_) {
        status.BeginRow()
            .Add(taskGuid)
            .Add(instanceGuid)
            .Add(taskName)
            .Add(record.name)
            .AddEscaped(record.requiredValue)
            .AddEscaped(record.actualValue)
            .AddEscaped(Format(u"%d", record.code))
            .Add(record.message)
            .AddEscaped(kZeroGuid);
        // The nine-column form ends here at c8; the eleven-column form adds c9 and c10 as empty
        // attributes.
        if (columns == kTaskStatusColumns) {
            status.AddEscaped(u"").AddEscaped(u"");
        }
        status.EndRow();
    }
    return status.Finish();
}

std::u16string TaskStatusEvent::CreateTaskStatus(std::u16string_view taskName,
                                                 std::u16string_view taskGuid,
                                                 std::u16string_view instanceGuid) const {
    return CreateStatus(u"TaskStatusEvent:CreateTaskStatus", kTaskStatusDataClass,
                        kTaskStatusColumns, taskName, taskGuid, instanceGuid);
}

std::u16string TaskStatusEvent::CreateDashTaskStatus(std::u16string_view taskName,
                                                     std::u16string_view taskGuid,
                                                     std::u16string_view instanceGuid) const {
    return CreateStatus(u"TaskStatusEvent:CreateDashTaskStatus", kDashTaskStatusDataClass,
                        kDashTaskStatusColumns, taskName, taskGuid, instanceGuid);
}

bool TaskStatusEvent::PostTaskStatus(std::u16string_view taskName, std::u16string_view taskGuid,
                                     std::u16string_view instanceGuid) const {
    // The first fragment is empty, so the status is posted alone; a status without records posts
    // nothing and returns true.
    return PostInventory(u"", CreateTaskStatus(taskName, taskGuid, instanceGuid));
}

bool TaskStatusEvent::PostDashTaskStatus(std::u16string_view taskName, std::u16string_view taskGuid,
                                         std::u16string_view instanceGuid) const {
    return PostInventory(u"", CreateDashTaskStatus(taskName, taskGuid, instanceGuid));
}

bool TaskStatusEvent::PostInventory(std::u16string_view first, std::u16string_view second) {
    std::u16string body = JoinFragments(first, second);
    // With both fragments empty, no sender is obtained and the call returns true.
    if (body.empty()) {
        return true;
    }
    HResult hr = AgentEventSender::Obtain().SendEvent(
        kAgentEventClass, u"<body>\n<inventory>\n" + body + u"</inventory>\n</body>");
    if (hr != hresult::kOk) {
        Trace(kTraceFailure, u"TaskStatusEvent::PostInventory: SendEvent failed: 0x%08X", hr);
        return false;
    }
    return true;
}

std::u16string TaskStatusEvent::CreateResultRow(std::u16string_view c0, std::u16string_view c1,
                                                std::u16string_view c2) {
    // Form::Result adds the tab prefix and resourceRef="1"; the three plain texts are escaped into
    // c0, c1 and c2.
    return DataClass(kResultDataClass, DataClass::Form::Result)
        .BeginRow()
        .Add(c0)
        .Add(c1)
        .Add(c2)
        .EndRow()
        .Finish();
}

std::u16string TaskStatusEvent::JoinFragments(std::u16string_view first,
                                              std::u16string_view second) {
    // A plain concatenation: an empty side leaves the other unchanged, so a result row can be
    // joined with a status that has no records.
    std::u16string joined(first);
    joined += second;
    return joined;
}

}  // namespace orbhelm
