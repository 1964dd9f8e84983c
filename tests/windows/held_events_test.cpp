// Held events under Wine: real folders and files. Wine keeps no access lists on files (it
// derives them from the Unix mode), so the folder's security is checked on the host, where the
// descriptor given is recorded; here its creation must succeed.
#include "events/held_events.h"

#include <gtest/gtest.h>

#include "platform/win32/wide.h"
#include "platform/win32/win32_services.h"
#include "platform/win32/windows_api.h"

namespace orbhelm {
namespace {

TEST(HeldEventsUnderWine, FileInTheHeldEventsFolder) {
    platform::win32::Win32Services windows;
    platform::ScopedServices installed(windows.services());
    std::u16string path;
    ASSERT_EQ(HoldEvent(u"1592B913-72F3-4c36-91D2-D4EDA21D2F96", u"<body/>", path),
              error::kSuccess);
    EXPECT_NE(GetFileAttributesW(platform::win32::Wide(path)), INVALID_FILE_ATTRIBUTES);
    std::u16string folder = path.substr(0, path.rfind(u'\\'));
    EXPECT_TRUE(folder.ends_with(u"\\Brenlow\\Brenlow Out of Band Management\\HeldEvents"));
    DeleteFileW(platform::win32::Wide(path));
}

}  // namespace
}  // namespace orbhelm
