/*
 * Tests for HoldEvent, which stores an event as its own file in the HeldEvents folder under
 * ProgramData and reports the path it used. The file name starts with the event class, ends in
 * .xml and differs for each call. The body is written as UTF-16LE with a byte-order mark. The
 * folder gets the kHeldEventsSecurity descriptor even if it existed beforehand. Without a drive
 * the call fails with kPathNotFound.
 */
#include "events/held_events.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "common/text.h"
#include "support/test_pc.h"

namespace orbhelm {
namespace {

constexpr char16_t kFolder[] =
    u"C:\\ProgramData\\Brenlow\\Brenlow Out of Band Management\\HeldEvents";

// Reads the whole file as raw bytes, so the byte-order mark and the NUL bytes are kept.
std::string Bytes(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
}

TEST(HeldEvents, EachEventIsAFileInARestrictedFolder) {
    test::TestPc pc;
    std::filesystem::path drive = pc.UseDrive();
    std::u16string first;
    std::u16string second;
    ASSERT_EQ(HoldEvent(u"EVENT-CLASS", u"<body>\u00e9</body>", first), error::kSuccess);
    ASSERT_EQ(HoldEvent(u"EVENT-CLASS", u"<body/>", second), error::kSuccess);
    // Two events of the same class still get different file names.
    EXPECT_NE(first, second);
    EXPECT_TRUE(first.starts_with(std::u16string(kFolder) + u"\\EVENT-CLASS-"));
    EXPECT_TRUE(first.ends_with(u".xml"));

    std::filesystem::path held = drive / "C" / "ProgramData" / "Brenlow" /
                                 "Brenlow Out of Band Management" / "HeldEvents" /
                                 ToUtf8(first.substr(first.rfind(u'\\') + 1));
    // 30 bytes: the FF FE mark (2) plus 14 UTF-16 characters (28), with é as E9 00. The explicit
    // length is needed because the literal contains NUL bytes.
    EXPECT_EQ(Bytes(held),
              std::string("\xff\xfe<\0b\0o\0d\0y\0>\0\xe9\0<\0/\0b\0o\0d\0y\0>\0", 30));
    // Security is recorded for the folder only, and for no other path.
    EXPECT_EQ(pc.machine.drive.security,
              (std::map<std::u16string, std::u16string>{{kFolder, kHeldEventsSecurity}}));
}

TEST(HeldEvents, AFolderMadeBeforeGetsTheSecurityAllTheSame) {
    test::TestPc pc;
    std::filesystem::path drive = pc.UseDrive();
    // The existing folder differs only in letter case, and HoldEvent writes into it instead of
    // creating a second one.
    std::filesystem::create_directories(drive / "C" / "programdata" / "BRENLOW" /
                                        "Brenlow Out of Band Management" / "heldevents");
    std::u16string path;
    ASSERT_EQ(HoldEvent(u"E", u"b", path), error::kSuccess);
    EXPECT_EQ(pc.machine.drive.security.at(kFolder), kHeldEventsSecurity);
    EXPECT_TRUE(std::filesystem::exists(drive / "C" / "programdata" / "BRENLOW" /
                                        "Brenlow Out of Band Management" / "heldevents" /
                                        ToUtf8(path.substr(path.rfind(u'\\') + 1))));
}

// No UseDrive call: there is no drive to write to.
TEST(HeldEvents, NoDriveIsAnError) {
    test::TestPc pc;
    std::u16string path;
    EXPECT_EQ(HoldEvent(u"E", u"b", path), error::kPathNotFound);
}

}  // namespace
}  // namespace orbhelm
