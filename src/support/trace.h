// The diagnostic trace: messages go to the debugger channel when the registry value
// TraceLevel lets their level through. The value is read afresh at every call, so an
// administrator can switch tracing on or off while the program runs.
//
// Trace texts are matched verbatim by the administrators and tools that read them, their
// misspellings and line ends included: never mend one.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/format.h"

namespace orbhelm {

inline constexpr char16_t kTraceKey[] = u"SOFTWARE\\Brenlow\\Brenlow Out of Band Management";
inline constexpr char16_t kTraceLevelValue[] = u"TraceLevel";

// The levels in use.
inline constexpr int32_t kTraceProgress = 0;
inline constexpr int32_t kTraceNotice = 2;
inline constexpr int32_t kTraceFailure = 3;

bool IsTraceEnabled(int32_t level);

// Writes an already composed text, unchanged.
void TraceText(int32_t level, std::u16string_view text);

// Formats only a message that passes the filter.
template <typename... Args>
void Trace(int32_t level, std::u16string_view format, const Args&... args) {
    if (!IsTraceEnabled(level)) {
        return;
    }
    TraceText(level, Format(format, args...));
}

}  // namespace orbhelm
