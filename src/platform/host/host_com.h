// COM apartment bookkeeping of the program's one thread.
#pragma once

#include "platform/com.h"

namespace orbhelm::platform::host {

class HostCom : public Com {
  public:
    HResult CoInitialize() override;
    void CoUninitialize() override;
    int initializations() const { return initializations_; }

  private:
    int initializations_ = 0;
};

}  // namespace orbhelm::platform::host
