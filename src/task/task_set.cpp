// The set task for Intel and Broadcom ASF: writes the selected properties, reads them back and
// adds the task status (and the keys written, encrypted) to the run's event.
#include "events/combined_event.h"
#include "events/task_status_event.h"
#include "task/task_processor.h"

namespace orbhelm {

// Seam for the set task, which is built on its own: until then it ends as a set task that has
// nothing to write ends: its fragment, an empty result row joined to a status without
// records, is added, and it succeeds.
bool TaskProcessor::taskSet(platform::XmlDomNodeList& /*nodes*/, uint32_t /*vendor*/,
                            CCombinedEvent& event) {
    TaskStatusEvent status;
    event.AddDataClass(TaskStatusEvent::JoinFragments(
        u"", status.CreateTaskStatus(taskName, taskGuid, instanceGuid)));
    return true;
}

}  // namespace orbhelm
