// The simulated drive's names as Windows gives them: short (8.3) names, and final paths with
// links followed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/text.h"
#include "platform/platform.h"
#include "support/test_pc.h"

namespace orbhelm {
namespace {

namespace fs = std::filesystem;

// Gives each test a fresh simulated computer and the host folder standing for its drive C. What
// Write and Link build under that folder is what platform::files() then finds under C:\.
class HostDriveTest : public ::testing::Test {
protected:
    HostDriveTest() : drive_(pc_.UseDrive() / "C") {}

    // Creates any missing parent folders, then a file whose content is its own relative path. The
    // relative path uses forward slashes, which std::filesystem takes as separators.
    void Write(const std::string& relative) {
        fs::create_directories((drive_ / relative).parent_path());
        std::ofstream(drive_ / relative) << relative;
    }
    // Makes a symbolic link at `at` whose target is the absolute host path of `to`, so an empty
    // `to` points at the drive folder itself.
    void Link(const std::string& at, const std::string& to) {
        fs::create_directories((drive_ / at).parent_path());
        fs::create_symlink(drive_ / to, drive_ / at);
    }

    test::TestPc pc_;
    fs::path drive_;
};

TEST_F(HostDriveTest, ShortNamesReachTheirLongNames) {
    // The three folders starting with Program share the six-letter stem PROGRA, which is why
    // PROGRA~4 below finds nothing. Each other name tests one rule of forming a short name.
    for (const char* file : {"Program Files/a.txt", "Program Files (x86)/a.txt",
                             "ProgramData/a.txt", "Long File Name.text", "Long File Nameless.text",
                             "Readme.txt", "My.Long.Archive.tar.gz", "a+b=c.txt", ".hidden file"}) {
        Write(file);
    }
    struct Case {
        std::u16string path;
        std::u16string finalPath;  // empty: nothing there
    };
    const Case cases[] = {
        {u"C:\\PROGRA~1\\a.txt", u"\\\\?\\C:\\Program Files\\a.txt"},
        {u"C:\\progra~2", u"\\\\?\\C:\\Program Files (x86)"},
        {u"C:\\PROGRA~3", u"\\\\?\\C:\\ProgramData"},
        {u"C:\\PROGRA~4", u""},
        {u"C:\\LONGFI~1.TEX", u"\\\\?\\C:\\Long File Name.text"},
        {u"C:\\LONGFI~2.TEX", u"\\\\?\\C:\\Long File Nameless.text"},
        {u"C:\\MYLONG~1.GZ", u"\\\\?\\C:\\My.Long.Archive.tar.gz"},
        {u"C:\\A_B_C~1.TXT", u"\\\\?\\C:\\a+b=c.txt"},
        {u"C:\\HIDDEN~1", u"\\\\?\\C:\\.hidden file"},
        {u"C:\\README~1.TXT", u""},  // an 8.3 name has no other
        {u"C:\\readme.TXT", u"\\\\?\\C:\\Readme.txt"},
    };
    // SCOPED_TRACE labels each failure with its input path, since all cases share one set of
    // assertions.
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.path));
        std::u16string finalPath;
        Status status = platform::files().GetFinalPathName(c.path, finalPath);
        if (c.finalPath.empty()) {
            EXPECT_EQ(status, error::kFileNotFound);
        } else {
            EXPECT_EQ(status, error::kSuccess);
            EXPECT_EQ(finalPath, c.finalPath);
        }
    }
}

// Each link is made after its target exists, except Gone, whose target Data/Missing is never
// created.
TEST_F(HostDriveTest, FinalPathsFollowLinks) {
    Write("Windows/System32/kernel32.dll");
    Write("Data/Agent/agent.cfg");
    Link("Agents/System", "Windows/System32");
    Link("Agents/Windows", "Windows");
    Link("Agents/Root", "");
    Link("Agents/Chain", "Agents/Windows");
    Link("Agents/Gone", "Data/Missing");
    Link("Agents/Config", "Data/Agent/agent.cfg");
    // The storage folder sits beside the drive folder, not inside it, so the Storage link leads
    // out of the simulated drive.
    fs::create_directories(drive_.parent_path() / "storage");
    fs::create_directory_symlink(drive_.parent_path() / "storage", drive_ / "Agents/Storage");
    struct Case {
        std::u16string path;
        Status status;
        std::u16string finalPath;
    };
    const Case cases[] = {
        {u"C:\\Agents\\System", error::kSuccess, u"\\\\?\\C:\\Windows\\System32"},
        {u"c:\\agents\\windows\\system32\\", error::kSuccess, u"\\\\?\\C:\\Windows\\System32"},
        {u"C:\\Agents\\Root\\Data", error::kSuccess, u"\\\\?\\C:\\Data"},
        {u"C:\\Agents\\Root", error::kSuccess, u"\\\\?\\C:\\"},
        {u"C:\\Agents\\Chain\\System32\\KERNEL32.DLL", error::kSuccess,
         u"\\\\?\\C:\\Windows\\System32\\kernel32.dll"},
        {u"C:\\Agents\\Config", error::kSuccess, u"\\\\?\\C:\\Data\\Agent\\agent.cfg"},
        {u"C:\\Agents\\Gone", error::kFileNotFound, u""},
        {u"C:\\Agents\\Missing", error::kFileNotFound, u""},
        {u"C:\\Nowhere\\Missing", error::kPathNotFound, u""},
        // Outside the drive, the machine folder's own files have no Windows path.
        {u"C:\\Agents\\Storage", error::kAccessDenied, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.path));
        std::u16string finalPath;
        EXPECT_EQ(platform::files().GetFinalPathName(c.path, finalPath), c.status);
        // Only successful lookups are compared; a failed lookup's output is not checked.
        if (c.status == error::kSuccess) {
            EXPECT_EQ(finalPath, c.finalPath);
        }
    }
}

// A path whose folders are all there as written is found in one go; the same path in other
// letters, through a file, a missing folder, a dangling link or a name too long to be there,
// comes out as looking it up name by name gives it.
TEST_F(HostDriveTest, DeepPathsAreFoundAsNameByName) {
    Write("Data/Agent/agent.cfg");
    Link("Agents/Gone", "Data/Missing");
    Link("Agents/Data", "Data");
    // Three hundred characters, used once as a folder and once as the last name.
    const std::u16string tooLong(300, u'n');
    const std::u16string found = u"\\\\?\\C:\\Data\\Agent\\agent.cfg";
    struct Case {
        std::u16string path;
        Status status;
    };
    // kFileNotFound comes from a missing last name, a name below the file agent.cfg, a name
    // directly below the dangling Gone, or a too-long last name. kPathNotFound comes from two
    // names below the missing Data\Missing or below Gone, or from any name below a too-long
    // folder.
    const Case cases[] = {
        {u"C:\\Data\\Agent\\agent.cfg", error::kSuccess},
        {u"C:\\Data\\Agent\\AGENT.CFG", error::kSuccess},
        {u"C:\\DATA\\agent\\agent.cfg", error::kSuccess},
        {u"C:\\Agents\\Data\\Agent\\agent.cfg", error::kSuccess},
        {u"C:\\Data\\Agent\\missing.cfg", error::kFileNotFound},
        {u"C:\\Data\\Agent\\agent.cfg\\more", error::kFileNotFound},
        {u"C:\\Data\\Missing\\Folder\\file", error::kPathNotFound},
        {u"C:\\Agents\\Gone\\file", error::kFileNotFound},
        {u"C:\\Agents\\Gone\\Folder\\file", error::kPathNotFound},
        {u"C:\\Data\\" + tooLong + u"\\file", error::kPathNotFound},
        {u"C:\\Data\\Agent\\" + tooLong, error::kFileNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.path));
        std::u16string finalPath;
        EXPECT_EQ(platform::files().GetFinalPathName(c.path, finalPath), c.status);
        // Every successful form, whatever its letter case and whether or not it goes through the
        // Data link, must come back as the one stored path.
        if (c.status == error::kSuccess) {
            EXPECT_EQ(finalPath, found);
        }
    }
}

}  // namespace
}  // namespace orbhelm
