// Message texts: the program module's string table (LoadStringW) and the system's message
// table (FormatMessageW).
#pragma once

#include <cstddef>
#include <string>

#include "common/status.h"

namespace orbhelm::platform {

class Messages {
public:
    virtual ~Messages() = default;
    // LoadStringW from the program's own module into a buffer of `bufferLength` characters:
    // the text is cut to fit with its terminator. A missing string gives an empty text and
    // the error.
    virtual Status LoadString(uint32_t id, size_t bufferLength, std::u16string& text) = 0;
    // FormatMessageW from the system table, default language, into a buffer of `bufferLength`
    // characters. Inserts such as %1 stay as they stand: no arguments are ever given. An
    // unknown id gives an empty text and ERROR_MR_MID_NOT_FOUND (317).
    virtual Status FormatMessage(Status messageId, size_t bufferLength, std::u16string& text) = 0;
};

}  // namespace orbhelm::platform
