/*
 * Tests for Trace and TraceText, run against a TestPc whose registry holds the trace level and
 * whose debugger output each test reads back. Each test builds its PC first, because the PC
 * installs the host services that Trace reads through. It then sets the level, traces, and
 * compares the lines written. The cases cover the level filter, a level that is missing, of the
 * wrong type or changed between calls, the registry view a WOW64 process reads, how long messages
 * are cut, and how many times one call reads the level.
 */
#include "support/trace.h"

#include <gtest/gtest.h>

#include "support/test_pc.h"

namespace orbhelm {
namespace {

using platform::RootKey;
using platform::host::DwordValue;
using platform::host::StringValue;

// A message at level L appears only when L is at least 4 minus the configured level, so a higher
// TraceLevel lets more levels through. With TraceLevel 2, only levels 2 and 3 are written, giving
// "23". Level -1 never appears, and 0xFFFFFFFF writes the same as 4, so the comparison does not
// wrap around.
TEST(Trace, LevelTable) {
    struct Case {
        uint32_t traceLevel;
        std::u16string written;  // of messages at levels -1, 0, 1, 2, 3
    };
    const Case cases[] = {
        {0, u""}, {1, u"3"}, {2, u"23"}, {3, u"123"}, {4, u"0123"}, {0xFFFFFFFF, u"0123"},
    };
    for (const Case& c : cases) {
        // A fresh PC for each case, so no line from an earlier case is counted.
        test::TestPc pc;
        pc.SetTraceLevel(c.traceLevel);
        for (int level = -1; level <= 3; ++level) {
            // Each message is its own level number, so the joined output shows which levels
            // passed.
            Trace(level, u"%d", level);
        }
        std::u16string written;
        for (const std::u16string& text : pc.debugOutput()) {
            written += text;
        }
        EXPECT_EQ(written, c.written) << "TraceLevel " << c.traceLevel;
    }
}

// A missing TraceLevel value leaves tracing off, and so does one stored as a string even when its
// text is a number. Even a level 3 message is dropped, though any nonzero DWORD level lets level 3
// through.
TEST(Trace, UnreadableLevelWritesNothing) {
    test::TestPc missing;
    Trace(3, u"no value");
    EXPECT_TRUE(missing.debugOutput().empty());

    test::TestPc text;
    text.machine.registry.SetValue(RootKey::LocalMachine, kTraceKey, kTraceLevelValue,
                                   StringValue(u"4"));
    Trace(3, u"string value");
    EXPECT_TRUE(text.debugOutput().empty());
}

// A value of type DWORD big-endian is still read as the level. Here it holds 4, which lets a level
// 0 message through.
TEST(Trace, BigEndianDwordIsTakenInMachineOrder) {
    test::TestPc pc;
    platform::RegistryValue value = DwordValue(4);
    value.type = platform::value_type::kDwordBigEndian;
    pc.machine.registry.SetValue(RootKey::LocalMachine, kTraceKey, kTraceLevelValue, value);
    Trace(0, u"written");
    EXPECT_EQ(pc.debugOutput(), std::vector<std::u16string>{u"written"});
}

// No level is cached. Each call reads the registry again, so only the message traced while the
// level was 4 appears.
TEST(Trace, LevelIsReadAfreshAtEveryCall) {
    test::TestPc pc;
    Trace(0, u"before");
    pc.SetTraceLevel(4);
    Trace(0, u"during");
    pc.SetTraceLevel(0);
    Trace(0, u"after");
    EXPECT_EQ(pc.debugOutput(), std::vector<std::u16string>{u"during"});
}

// Under WOW64 the level comes from the 64-bit view. The value placed only under WOW6432Node leaves
// the first message unwritten, while the level set by SetTraceLevel on the plain key lets the
// second through.
TEST(Trace, Wow64ProcessReadsThe64BitView) {
    test::TestPc pc;
    pc.machine.identity.wow64 = true;
    pc.machine.registry.SetValue(RootKey::LocalMachine,
                                 u"SOFTWARE\\WOW6432Node\\Brenlow\\Brenlow Out of Band Management",
                                 kTraceLevelValue, DwordValue(4));
    Trace(0, u"32-bit view only");
    pc.SetTraceLevel(4);
    Trace(0, u"64-bit view");
    EXPECT_EQ(pc.debugOutput(), std::vector<std::u16string>{u"64-bit view"});
}

// Trace formats into a bounded buffer, so a 1500-character message comes out as its first 1023
// characters, while TraceText writes the whole text. Neither call adds or strips a line end.
TEST(Trace, WritesTextsUnchangedAndCutsLongMessages) {
    test::TestPc pc;
    pc.SetTraceLevel(4);
    std::u16string longText(1500, u'x');
    Trace(0, u"%s", longText);
    TraceText(0, longText);
    Trace(0, u"line end kept\n");
    ASSERT_EQ(pc.debugOutput().size(), 3u);
    EXPECT_EQ(pc.debugOutput()[0], longText.substr(0, 1023));
    EXPECT_EQ(pc.debugOutput()[1], longText);
    EXPECT_EQ(pc.debugOutput()[2], u"line end kept\n");
}

// The filter comes before formatting: a filtered message reads the level once and goes no
// further; a written one reads it again when the composed text is written.
TEST(Trace, ReadsTheLevelOnceForAFilteredMessageAndTwiceForAWrittenOne) {
    // Wraps the installed registry and counts OpenKey calls, used here as the measure of how often
    // the level is read.
    struct CountingRegistry : platform::Registry {
        explicit CountingRegistry(platform::Registry& wrapped) : real(wrapped) {}
        Status OpenKey(RootKey root, std::u16string_view subKey, uint32_t access,
                       std::unique_ptr<platform::RegistryKey>& key) override {
            ++opens;
            return real.OpenKey(root, subKey, access, key);
        }
        platform::Registry& real;
        int opens = 0;
    };
    test::TestPc pc;
    pc.SetTraceLevel(1);
    CountingRegistry registry(platform::registry());
    // Copies the services in force, which the PC installed, and swaps only the registry, so Trace
    // below goes through the counter.
    platform::Services services = platform::Current();
    services.registry = &registry;
    platform::ScopedServices counting(services);

    // Level 0 under TraceLevel 1 is filtered out after one read, before the %s and %d are
    // formatted.
    Trace(0, u"%s %d", u"filtered", 1);
    EXPECT_EQ(registry.opens, 1);
    // Level 3 passes, so the level is read a second time when the composed text is written: two
    // more opens, three in all.
    Trace(3, u"%s %d", u"written", 3);
    EXPECT_EQ(registry.opens, 3);
    EXPECT_EQ(pc.debugOutput(), std::vector<std::u16string>{u"written 3"});
}

}  // namespace
}  // namespace orbhelm
