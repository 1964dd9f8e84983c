// The 20-character constant that enters the scrambling key of configuration records. The
// adapter's own tools scramble with the same constant, so it is a setting: the REG_SZ value
// DashScramblingConstant in HKLM\SOFTWARE\Brenlow\Brenlow Out of Band Management (64-bit
// view), a key only Administrators and SYSTEM can change. Without a usable value the default
// below holds (docs/dash-configuration.md).
#pragma once

#include <string>

namespace orbhelm {

inline constexpr char16_t kScramblingConstantValue[] = u"DashScramblingConstant";
inline constexpr char kDefaultScramblingConstant[] = "Orbhelm-DASH-Cfg-v01";
inline constexpr size_t kScramblingConstantLength = 20;

// The value when it is exactly 20 printable ASCII characters; otherwise the default, with a
// notice in the trace when a value is there but unusable. The value itself is never traced.
std::string ReadScramblingConstant();

}  // namespace orbhelm
