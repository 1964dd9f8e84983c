#include "support/trace.h"

#include "platform/platform.h"

namespace orbhelm {

namespace {

// Unreadable counts as 0. The 64-bit view is asked for always: it is the native view of a
// 64-bit process and the one a 32-bit process under WOW64 must read.
uint32_t ReadTraceLevel() {
    using namespace platform;
    std::unique_ptr<RegistryKey> key;
    if (registry().OpenKey(RootKey::LocalMachine, kTraceKey,
                           key_access::kRead | key_access::kWow64_64Key, key) != error::kSuccess) {
        return 0;
    }
    uint32_t level = 0;
    if (ReadDword(*key, kTraceLevelValue, level) != error::kSuccess) {
        return 0;
    }
    return level;
}

}  // namespace

bool IsTraceEnabled(int32_t level) {
    uint32_t traceLevel = ReadTraceLevel();
    if (traceLevel == 0) {
        return false;
    }
    if (traceLevel >= 4) {
        return level >= 0;
    }
    // TraceLevel 1 lets level 3 through, 2 lets 2, 3 lets 1: the threshold is 4 - TraceLevel.
    return level >= static_cast<int32_t>(4 - traceLevel);
}

void TraceText(int32_t level, std::u16string_view text) {
    if (IsTraceEnabled(level)) {
        platform::debugOutput().OutputDebugString(text);
    }
}

}  // namespace orbhelm
