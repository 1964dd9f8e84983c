// Looks for a line among the trace lines a test PC or a program run left.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace orbhelm::test {

// True when one of the lines is exactly this text.
inline bool TraceHolds(const std::vector<std::u16string>& lines, std::u16string_view text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

}  // namespace orbhelm::test
