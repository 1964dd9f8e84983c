// Detection over the SMBIOS tables of real PCs: what the Intel ASF step and the AMT table check
// answer for each PC of the fixtures' collection, read off its type-129 and type-130
// structures by hand. The PC has neither the Intel ASF provider nor a management engine, so
// an Intel ASF table is never left enabled and AMT comes from the table alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "detect/asf_detector.h"
#include "detect/detector_test_pc.h"
#include "support/smbios_manifest.h"

namespace orbhelm {
namespace {

struct RealTable {
    const char* name;
    bool asfCapable;
    bool asfEnabled;
    uint32_t vendor;
    uint32_t asfLevel;
    bool amtCapable;
    bool amtEnabled;
};

// clang-format off
const std::vector<RealTable> kRealTables = {
    // name                                         asfCap asfEn  vendor         level amtCap amtEn
    // "Intel_ASF_001" names ASF; its enabled byte is 0; AMT bytes 01 01.
    {"lenovo-thinkpad-r400-2009-amt1",              true,  false, kVendorIntel,  2,    true,  true},
    // AMT capable, not enabled (byte 9 is 0).
    {"lenovo-thinkpad-r400-2010-amt1-noext",        true,  false, kVendorIntel,  2,    true,  false},
    // No ASF structure; a 24-byte AMT structure.
    {"lenovo-thinkpad-l13g5-2024-amt1-len24",       false, false, kVendorIntel,  2,    true,  true},
    // The enabled byte 1 is dropped: no Intel ASF provider.
    {"dell-latitude-d630c-2008-amt1",               true,  false, kVendorIntel,  2,    true,  true},
    {"dell-optiplex-7440aio-2020-amt1",             false, false, kVendorIntel,  2,    true,  true},
    {"dell-dm051-2007-asf129-only",                 true,  false, kVendorIntel,  2,    false, false},
    // "Broadcom_ASF_001" is no Nvidia name: Intel.
    {"dell-optiplex-fx160-2009-broadcom-asf",       true,  false, kVendorIntel,  2,    false, false},
    // String numbers 0; the type-130 structure has no "$AMT".
    {"dell-inspiron-20-3052-t130-not-amt",          false, false, kVendorNone,   0,    false, false},
    // "MEI1" names no ASF, yet the enabled byte 0x45 is taken; "$AMT" with byte 8 = 0.
    {"dell-inspiron-5577-t129-mei-strings-amt0",    false, true,  kVendorNone,   0,    false, false},
    {"hp-compaq-8200-elite-aio-2011-amt1",          true,  false, kVendorIntel,  2,    true,  true},
    {"hp-envy-x360-13bd-2023-insyde-asf-amt1",      true,  false, kVendorIntel,  2,    true,  true},
    {"fujitsu-lifebook-t936-amt1-partial",          false, false, kVendorIntel,  2,    true,  false},
    // AMT bytes 01 01 03: any non-zero byte counts.
    {"intel-dq965gf-2007-amt1-values3",             true,  false, kVendorIntel,  2,    true,  true},
    // "Intel ASF_001", with a space.
    {"asus-p5b-vm-do-2007-amt1-noext",              true,  false, kVendorIntel,  2,    true,  false},
    {"asus-fx570ud-2019-amt0",                      false, false, kVendorNone,   0,    false, false},
    {"acer-aspire-s32-1856-2023-amt0-len24",        false, false, kVendorNone,   0,    false, false},
    // Only the first of two type-130 structures counts; it says 0.
    {"aquarius-aqb560m-2021-two-t130",              false, false, kVendorNone,   0,    false, false},
    // A length of 5: the string numbers and the enabled byte lie outside the structure.
    {"acer-aspire-1410-t129-bad-length",            false, false, kVendorNone,   0,    false, false},
    {"gigabyte-g431-server-t130-not-amt-multi",     false, false, kVendorNone,   0,    false, false},
    // A type 130 of another maker (memory SPD data).
    {"apple-macmini6-1-t130-spd-not-amt",           false, false, kVendorNone,   0,    false, false},
    {"none-msi-ms7c02-amd",                         false, false, kVendorNone,   0,    false, false},
    {"none-qemu-standard-pc",                       false, false, kVendorNone,   0,    false, false},
    {"none-lenovo-thinkpad-e14g3-amd",              false, false, kVendorNone,   0,    false, false},
};
// clang-format on

TEST(RealTables, DetectionAnswersWhatEachTableSays) {
    std::optional<std::vector<test::ManifestPc>> pcs = test::ReadSmbiosManifest();
    if (!pcs) {
        GTEST_SKIP() << "no real SMBIOS tables at " << test::SmbiosFixtures();
    }
    for (const RealTable& expected : kRealTables) {
        SCOPED_TRACE(expected.name);
        auto pc = std::find_if(pcs->begin(), pcs->end(), [&](const test::ManifestPc& listed) {
            return listed.name == expected.name;
        });
        if (pc == pcs->end()) {
            ADD_FAILURE() << "not in the manifest";
            continue;
        }
        test::DetectorTestPc testPc;
        test::SetSmbiosTable(testPc.machine, pc->structures);
        AsfDetector detector;
        EXPECT_TRUE(detector.Detect());
        EXPECT_EQ(detector.IsAsfCapable(), expected.asfCapable);
        EXPECT_EQ(detector.IsAsfEnabled(), expected.asfEnabled);
        EXPECT_EQ(detector.GetVendor(), expected.vendor);
        EXPECT_EQ(detector.GetAsfLevel(), expected.asfLevel);
        EXPECT_EQ(detector.IsAmtCapable(), expected.amtCapable);
        EXPECT_EQ(detector.IsAmtEnabled(), expected.amtEnabled);
    }
    // Every PC of the collection has its row.
    EXPECT_EQ(pcs->size(), kRealTables.size());
}

}  // namespace
}  // namespace orbhelm
