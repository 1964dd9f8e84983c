/*
 * TASK mode hands FILE and OUT to a TaskProcessor built from the run options and IsWow64(); its
 * result is the exit code.
 */
#include "app/mode.h"
#include "support/process_services.h"
#include "task/task_processor.h"

namespace orbhelm {

int32_t RunTaskMode(const ModeRequest& request) {
    TaskProcessor processor(request.options, IsWow64());
    return processor.Run(request.file, request.out);
}

}  // namespace orbhelm
