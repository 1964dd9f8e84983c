/*
 * Tests for the check that only Administrators and SYSTEM can change a file. OthersCanChange takes
 * an SDDL security descriptor text and says whether some other account could alter what it
 * protects. IsAdministratorsOnlyFile applies that check to a file and to its folder on a simulated
 * C: drive, and fills a reason when it answers no. FilePc lays out C:\Dash\dashfw.cfg in a real
 * temporary folder. Each test then sets descriptors by path through machine.drive.security, or
 * turns the file or folder into a symbolic link.
 */
#include "support/trusted_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "common/text.h"
#include "support/test_pc.h"

namespace orbhelm {
namespace {

// Each case pairs a descriptor with whether accounts other than Administrators and SYSTEM can
// change the object. Doubt counts as changeable: an empty text, a missing DACL, NO_ACCESS_CONTROL,
// a cut-off entry and rights that cannot be parsed all give true.
TEST(TrustedFile, WhoCanChangeIt) {
    struct Case {
        const char16_t* sddl;
        bool open;
    };
    const Case cases[] = {
        {u"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)", false},
        {u"O:S-1-5-32-544G:SYD:PAI(A;;FA;;;S-1-5-18)(A;;FRFX;;;WD)", false},
        {u"O:SYD:(A;;GA;;;BA)(D;;FA;;;BU)", false},
        // Entries that only pass on to what lies below do not apply to the object.
        {u"O:BAD:(A;OICIIO;GA;;;CO)(A;;FA;;;BA)", false},
        {u"O:BAD:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1301bf;;;AU)", true},
        {u"O:BAD:(A;;FW;;;BU)", true},
        {u"O:BAD:(A;;0x4;;;BU)", true},   // append data
        {u"O:BAD:(A;;SD;;;WD)", true},    // delete
        {u"O:BAD:(A;;WDRC;;;BU)", true},  // change the DACL
        {u"O:BAD:(A;;0x40;;;BU)", true},  // delete children
        {u"O:BUD:(A;;FA;;;BA)", true},    // an owner may rewrite the DACL
        {u"O:BAD:NO_ACCESS_CONTROL", true},
        {u"O:BA", true},                // no DACL at all
        {u"O:BAD:(A;;ZZ;;;BU)", true},  // rights that cannot be read
        {u"O:BAD:(A;;FA;;", true},
        {u"O:BAD:(XA;;FW;;;WD;(@User.Title == \"PM\"))", true},
        {u"O:BAD:(XA;;FR;;;WD;(@User.Title == \"PM\"))(A;;FA;;;SY)", false},
        {u"", true},
    };
    // The descriptor is printed as UTF-8 on failure, so the failing case can be told apart.
    for (const Case& c : cases) {
        EXPECT_EQ(OthersCanChange(c.sddl), c.open) << ToUtf8(c.sddl);
    }
}

class FilePc : public test::TestPc {
public:
    // UseDrive gives the PC a fresh temporary folder whose C subfolder is drive C:.
    // C:\Dash\dashfw.cfg therefore lives at drive/Dash/dashfw.cfg, holding the text blob.
    FilePc() : drive(UseDrive() / "C") {
        std::filesystem::create_directories(drive / "Dash");
        std::ofstream(drive / "Dash" / "dashfw.cfg") << "blob";
    }

    std::filesystem::path drive;
};

// A protected DACL, used on the folder or the file in several tests; WhoCanChangeIt rates it as
// not changeable by others.
constexpr char16_t kLocked[] = u"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

TEST(TrustedFile, TheFileAndItsFolder) {
    std::u16string reason;
    {
        FilePc pc;  // as an administrator made them: Authenticated Users may change them
        // With no descriptor set, the PC's default lets others change both file and folder, and
        // the reason names the file, which is checked first.
        EXPECT_FALSE(IsAdministratorsOnlyFile(u"C:\\Dash\\dashfw.cfg", reason));
        EXPECT_EQ(reason,
                  u"'C:\\Dash\\dashfw.cfg' can be changed by accounts other than Administrators "
                  u"and SYSTEM");
        // The key is written in upper case yet is found for C:\Dash, so the lookup ignores letter
        // case. With the folder locked, the file inherits the lock and passes.
        pc.machine.drive.security[u"C:\\DASH"] = kLocked;  // the file inherits it
        EXPECT_TRUE(IsAdministratorsOnlyFile(u"C:\\Dash\\dashfw.cfg", reason));
        // A descriptor on the file itself replaces the inherited one, and granting FW to BU makes
        // the file changeable again.
        pc.machine.drive.security[u"C:\\Dash\\dashfw.cfg"] = u"O:BAD:(A;;FA;;;BA)(A;;FW;;;BU)";
        EXPECT_FALSE(IsAdministratorsOnlyFile(u"C:\\Dash\\dashfw.cfg", reason));
    }
    {
        FilePc pc;
        // Locking only the file is not enough: the folder keeps its default descriptor, and the
        // reason now names the folder.
        pc.machine.drive.security[u"C:\\Dash\\dashfw.cfg"] = kLocked;
        EXPECT_FALSE(IsAdministratorsOnlyFile(u"C:\\Dash\\dashfw.cfg", reason));
        EXPECT_EQ(reason,
                  u"'C:\\Dash' can be changed by accounts other than Administrators and SYSTEM");
    }
    {
        FilePc pc;
        pc.machine.drive.security[u"C:\\Dash"] = kLocked;
        // The file becomes a relative symbolic link to real.cfg in a locked folder, so only the
        // link itself can fail the check.
        std::filesystem::rename(pc.drive / "Dash" / "dashfw.cfg", pc.drive / "Dash" / "real.cfg");
        std::filesystem::create_symlink("real.cfg", pc.drive / "Dash" / "dashfw.cfg");
        EXPECT_FALSE(IsAdministratorsOnlyFile(u"C:\\Dash\\dashfw.cfg", reason));
        EXPECT_EQ(reason, u"'C:\\Dash\\dashfw.cfg' is a reparse point");
        // A missing file fails, and the reason carries the system error code.
        EXPECT_FALSE(IsAdministratorsOnlyFile(u"C:\\Dash\\none.cfg", reason));
        EXPECT_EQ(reason, u"'C:\\Dash\\none.cfg' cannot be examined (error 2)");
        // A bare name without drive and folder is refused as well.
        EXPECT_FALSE(IsAdministratorsOnlyFile(u"dashfw.cfg", reason));
    }
    {
        FilePc pc;
        // Now the folder itself is a symbolic link to Elsewhere, and a locked descriptor on
        // C:\Dash does not let it pass.
        std::filesystem::rename(pc.drive / "Dash", pc.drive / "Elsewhere");
        std::filesystem::create_directory_symlink("Elsewhere", pc.drive / "Dash");
        pc.machine.drive.security[u"C:\\Dash"] = kLocked;
        EXPECT_FALSE(IsAdministratorsOnlyFile(u"C:\\Dash\\dashfw.cfg", reason));
        EXPECT_EQ(reason, u"'C:\\Dash' is a reparse point");
    }
}

}  // namespace
}  // namespace orbhelm
