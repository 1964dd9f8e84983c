// Events held back on the agent's request ("-holdqueue"): each is kept as a file for the
// agent to collect, in a folder below the common application data folder that only SYSTEM
// and Administrators can write.
#pragma once

#include <string>
#include <string_view>

#include "common/status.h"

namespace orbhelm {

// Below the common application data folder (C:\ProgramData).
inline constexpr char16_t kHeldEventsFolder[] =
    u"Brenlow\\Brenlow Out of Band Management\\HeldEvents";

// Owner Administrators; SYSTEM and Administrators full control, nothing inherited, no one
// else any access.
inline constexpr char16_t kHeldEventsSecurity[] = u"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

// Writes <event class>-<UTC time>-<process id>[-n].xml holding the body as UTF-16LE with a
// byte order mark; `path` receives its full path.
[[nodiscard]] Status HoldEvent(std::u16string_view eventClass, std::u16string_view body,
                               std::u16string& path);

}  // namespace orbhelm
