// The DASH set task: sets the Broadcom DASH properties through the DASH configuration, stores
// the RSA key and the certificate, checks what took and adds the DASH task status to the run's
// event.
#include "events/combined_event.h"
#include "events/task_status_event.h"
#include "task/task_processor.h"

namespace orbhelm {

// Seam for the DASH set task, which is built on its own: until then it ends as a DASH set
// task without properties and keys ends: its status fragment, without records, is added, and
// it succeeds. A document of another type has nothing for it.
bool TaskProcessor::DashProcessor(platform::XmlDomDocument& /*document*/, TaskType type,
                                  CCombinedEvent& event) {
    if (type != kTaskDashSet && type != kTaskSet) {
        return true;
    }
    TaskStatusEvent status;
    event.AddDataClass(TaskStatusEvent::JoinFragments(
        status.CreateDashTaskStatus(taskName, taskGuid, instanceGuid), u""));
    return true;
}

}  // namespace orbhelm
