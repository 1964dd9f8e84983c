#include "platform/host/host_debug_output.h"

#include <cstdio>

#include "common/text.h"

namespace orbhelm::platform::host {

void HostDebugOutput::OutputDebugString(std::u16string_view text) {
    // The receiver reads a C string: the text ends at its first NUL.
    std::u16string_view visible = UpToNul(text);
    machine_.outbox.RecordDebugOutput(visible);
    if (echo_) {
        // One line per call, as a debug-output viewer shows them.
        std::string utf8 = ToUtf8(visible);
        if (!utf8.ends_with('\n')) {
            utf8.push_back('\n');
        }
        std::fwrite(utf8.data(), 1, utf8.size(), stderr);
        std::fflush(stderr);
    }
}

}  // namespace orbhelm::platform::host
