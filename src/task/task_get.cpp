// The get task: reads the selected properties from WMI or the Broadcom adapter and adds one
// inventory data class per inventory class to the run's event.
#include "events/combined_event.h"
#include "task/task_processor.h"

namespace orbhelm {

// Seam for the get task, which is built on its own: until then it ends as a get task that
// finds nothing to report ends, with success and no data class.
bool TaskProcessor::taskGet(platform::XmlDomNodeList& /*nodes*/, uint32_t /*vendor*/,
                            CCombinedEvent& /*event*/) {
    return true;
}

}  // namespace orbhelm
