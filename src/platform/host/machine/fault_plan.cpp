#include "platform/host/machine/fault_plan.h"

namespace orbhelm::platform::host {

bool FaultPlan::Fails(const char* call) {
    ++count_;
    if (recording_) {
        calls_.push_back(call);
    }
    if (count_ != failing_) {
        return false;
    }
    failed_ = call;
    return true;
}

}  // namespace orbhelm::platform::host
