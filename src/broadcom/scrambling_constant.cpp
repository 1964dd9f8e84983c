/*
 * Reads the scrambling constant from the registry, using the default when the key or value is
 * absent or the value is unusable.
 */
#include "broadcom/scrambling_constant.h"

#include <algorithm>

#include "platform/platform.h"
#include "support/trace.h"

namespace orbhelm {

// sizeof counts the terminating NUL, hence the - 1.
static_assert(sizeof(kDefaultScramblingConstant) - 1 == kScramblingConstantLength);

std::string ReadScramblingConstant() {
    using namespace platform;
    std::unique_ptr<RegistryKey> key;
    std::u16string value;
    if (registry().OpenKey(RootKey::LocalMachine, kTraceKey,
                           key_access::kRead | key_access::kWow64_64Key, key) != error::kSuccess) {
        return kDefaultScramblingConstant;
    }
    Status status = ReadString(*key, kScramblingConstantValue, value);
    // An absent value is normal and silently gives the default. Any other read failure gets the
    // notice below.
    if (status == error::kFileNotFound) {
        return kDefaultScramblingConstant;
    }
    bool usable =
        status == error::kSuccess && value.size() == kScramblingConstantLength &&
        std::all_of(value.begin(), value.end(), [](char16_t c) { return c >= u' ' && c <= u'~'; });
    if (!usable) {
        Trace(kTraceNotice,
              u"DashScramblingConstant is not 20 printable ASCII characters; the default is used");
        return kDefaultScramblingConstant;
    }
    // Each character lies between ' ' and '~', so narrowing it to one byte keeps its value.
    return std::string(value.begin(), value.end());
}

}  // namespace orbhelm
