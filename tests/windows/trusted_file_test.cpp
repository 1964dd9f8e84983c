// The administrators-only check over the security Windows reports for real files. Wine derives
// a file's security from its Unix owner and mode: the owner is the user's own SID, not the
// Administrators group, so no file there counts as controlled by administrators alone.
#include "support/trusted_file.h"

#include <gtest/gtest.h>

#include "platform/win32/wide.h"
#include "platform/win32/win32_services.h"
#include "platform/win32/windows_api.h"

namespace orbhelm {
namespace {

TEST(TrustedFileUnderWine, SecurityAsWindowsReportsIt) {
    platform::win32::Win32Services windows;
    platform::ScopedServices installed(windows.services());
    wchar_t temporary[MAX_PATH];
    GetTempPathW(MAX_PATH, temporary);
    std::u16string folder = platform::win32::FromWide(temporary) + u"orbhelm-trusted";
    std::u16string file = folder + u"\\dashfw.cfg";
    std::u16string locked = u"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
    Status made = platform::files().CreateDirectory(folder, &locked);
    ASSERT_TRUE(made == error::kSuccess || made == error::kAlreadyExists) << ToCode(made);
    ASSERT_EQ(platform::files().WriteWholeFile(file, std::vector<uint8_t>{1, 2, 3}),
              error::kSuccess);
    ASSERT_EQ(platform::files().WriteWholeFile(file, std::vector<uint8_t>{1, 2}), error::kSuccess);

    for (const std::u16string& item : {folder, file}) {
        std::u16string sddl;
        EXPECT_EQ(platform::files().GetSecurity(item, sddl), error::kSuccess);
        EXPECT_TRUE(sddl.starts_with(u"O:S-1-5-21-"));
        EXPECT_NE(sddl.find(u"D:"), std::u16string::npos);
        EXPECT_TRUE(OthersCanChange(sddl));
    }
    std::u16string reason;
    EXPECT_FALSE(IsAdministratorsOnlyFile(file, reason));
    EXPECT_EQ(reason,
              u"'" + file + u"' can be changed by accounts other than Administrators and SYSTEM");

    uint32_t attributes = 0;
    EXPECT_EQ(platform::files().GetFileAttributes(file, attributes), error::kSuccess);
    EXPECT_EQ(attributes & platform::file_attribute::kReparsePoint, 0u);
    EXPECT_EQ(platform::files().GetFileAttributes(folder + u"\\none", attributes),
              error::kFileNotFound);
    std::vector<uint8_t> data;
    uint64_t size = 0;
    EXPECT_EQ(platform::files().ReadFile(file, 1, data, size), error::kSuccess);
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(data, std::vector<uint8_t>{1});
    EXPECT_EQ(platform::files().ReadFile(folder + u"\\none", 1, data, size), error::kFileNotFound);
    DeleteFileW(platform::win32::Wide(file));
    RemoveDirectoryW(platform::win32::Wide(folder));
}

}  // namespace
}  // namespace orbhelm
