/*
 * Saves an event body as a new file in a secured folder below the common application data folder.
 * CreateHeldEventsFolder creates each folder level in turn and gives kHeldEventsSecurity to the
 * last level only. HoldEvent names the file from the event class, the current time and the process
 * id. It writes the file only as a new one, adding a counter when the name is already taken.
 */
#include "events/held_events.h"

#include <vector>

#include "common/format.h"
#include "platform/platform.h"

namespace orbhelm {

namespace {

constexpr int kMaxNameAttempts = 100;

Status CreateFolder(const std::u16string& path, const std::u16string* security) {
    Status status = platform::files().CreateDirectory(path, security);
    if (status == error::kAlreadyExists) {
        // A folder made by someone else before us gets our security all the same.
        return security != nullptr ? platform::files().SetSecurity(path, *security)
                                   : error::kSuccess;
    }
    return status;
}

Status CreateHeldEventsFolder(std::u16string& folder) {
    Status status = platform::files().GetCommonAppDataFolder(folder);
    std::u16string_view rest = kHeldEventsFolder;
    const std::u16string security = kHeldEventsSecurity;
    // Example: with the base folder C:\ProgramData and a rest of "A\B", the loop creates
    // C:\ProgramData\A with no security, then C:\ProgramData\A\B with it. The first failing level
    // stops the loop, and its status is returned; if the base folder cannot be found, the loop
    // never runs.
    while (status == error::kSuccess && !rest.empty()) {
        size_t end = rest.find(u'\\');
        folder += u"\\";
        folder += rest.substr(0, end);
        rest = end == std::u16string_view::npos ? std::u16string_view() : rest.substr(end + 1);
        status = CreateFolder(folder, rest.empty() ? &security : nullptr);
    }
    return status;
}

std::vector<uint8_t> Utf16LittleEndianWithBom(std::u16string_view text) {
    // 0xFF 0xFE is the little-endian byte order mark. Each UTF-16 unit then follows low byte
    // first, so u'A' (0x0041) becomes 0x41 0x00.
    std::vector<uint8_t> bytes = {0xFF, 0xFE};
    for (char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    return bytes;
}

}  // namespace

Status HoldEvent(std::u16string_view eventClass, std::u16string_view body, std::u16string& path) {
    std::u16string folder;
    // Without the folder nothing is written, and path is left untouched.
    if (Status status = CreateHeldEventsFolder(folder); status != error::kSuccess) {
        return status;
    }
    SystemTime now = platform::clock().GetSystemTime();
    std::u16string stem =
        folder + u"\\" +
        Format(u"%s-%04d%02d%02dT%02d%02d%02d-%u", eventClass, now.year, now.month, now.day,
               now.hour, now.minute, now.second, platform::process().GetCurrentProcessId());
    std::vector<uint8_t> content = Utf16LittleEndianWithBom(body);
    Status status = error::kFileExists;
    // Up to 100 names are tried: stem.xml, then stem-1.xml through stem-99.xml. Only kFileExists
    // moves on to the next name, and any other status ends the loop. After 100 taken names,
    // kFileExists is returned with path set to the last name tried.
    for (int attempt = 0; attempt < kMaxNameAttempts && status == error::kFileExists; ++attempt) {
        path = attempt == 0 ? stem + u".xml" : stem + Format(u"-%d.xml", attempt);
        status = platform::files().WriteNewFile(path, content);
    }
    return status;
}

}  // namespace orbhelm
