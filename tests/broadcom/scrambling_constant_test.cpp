/*
 * Checks ReadScramblingConstant against the registry value kScramblingConstantValue under
 * kTraceKey. A 20-character ASCII string is returned as it is. A missing value gives the default
 * quietly. A 19-character string, one with a non-ASCII character, or a number each gives the
 * default plus one line of debug output.
 */
#include "broadcom/scrambling_constant.h"

#include <gtest/gtest.h>

#include "support/test_pc.h"

namespace orbhelm {
namespace {

using platform::RootKey;
using platform::host::DwordValue;
using platform::host::StringValue;

TEST(ScramblingConstant, TheSettingOrTheDefault) {
    struct Case {
        const char* name;
        std::optional<platform::RegistryValue> value;
        std::string constant;
        bool notice;
    };
    const Case cases[] = {
        {"no value", std::nullopt, kDefaultScramblingConstant, false},
        {"20 characters", StringValue(u"abcdefghij0123456789"), "abcdefghij0123456789", false},
        {"19 characters", StringValue(u"abcdefghij012345678"), kDefaultScramblingConstant, true},
        {"a character outside ASCII", StringValue(u"abcdefghij012345678\u00e9"),
         kDefaultScramblingConstant, true},
        {"a number", DwordValue(20), kDefaultScramblingConstant, true},
    };
    for (const Case& c : cases) {
        // A fresh test PC for each case, so no registry value or debug output carries over from
        // the previous case.
        test::TestPc pc;
        pc.SetTraceLevel(4);
        if (c.value) {
            pc.machine.registry.SetValue(RootKey::LocalMachine, kTraceKey, kScramblingConstantValue,
                                         *c.value);
        }
        EXPECT_EQ(ReadScramblingConstant(), c.constant) << c.name;
        EXPECT_EQ(pc.debugOutput().size(), c.notice ? 1u : 0u) << c.name;
    }
}

}  // namespace
}  // namespace orbhelm
