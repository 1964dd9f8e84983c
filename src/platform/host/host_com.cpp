#include "platform/host/host_com.h"

namespace orbhelm::platform::host {

HResult HostCom::CoInitialize() {
    return initializations_++ == 0 ? hresult::kOk : hresult::kFalse;
}

void HostCom::CoUninitialize() {
    if (initializations_ > 0) {
        --initializations_;
    }
}

}  // namespace orbhelm::platform::host
