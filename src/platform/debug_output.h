// The debugger channel (OutputDebugStringW): where the trace goes.
#pragma once

#include <string_view>

namespace orbhelm::platform {

class DebugOutput {
public:
    virtual ~DebugOutput() = default;
    virtual void OutputDebugString(std::u16string_view text) = 0;
};

}  // namespace orbhelm::platform
