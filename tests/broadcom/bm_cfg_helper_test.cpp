/*
 * Checks BMCfgHelper against HelperPc, which simulates Broadcom management adapters reached
 * through BMAPI calls and an emulation file under C:\Dash. Each case calls Initialize, then
 * ReadSettings, and only after that FlushSettings, ReadAgain, PutRsaKey or PutCertificate. The
 * checks look at the return values, the traced lines, the control codes sent to the adapter and
 * the bytes left in the adapter's config or the file. Per-call statuses set on an adapter make
 * chosen BMAPI calls fail.
 */
#include "broadcom/bm_cfg_helper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "broadcom/blob_builder.h"
#include "support/dash_pc.h"

namespace orbhelm {
namespace {

using platform::host::BroadcomAdapter;
using test::BmapiCall;

using test::Configuration;
using test::Decoded;
using test::FileBytes;
using test::HelperPc;
using test::kKey;

TEST(BMCfgHelper, InitializeOnTheAdapterOrTheEmulationFile) {
    {
        HelperPc pc;
        // The adapter alone is enough: the name and the NIC info are taken from it.
        pc.AddAdapter(Configuration(1));
        BMCfgHelper helper;
        EXPECT_TRUE(helper.Initialize());
        EXPECT_TRUE(pc.Traced(u"Broadcom Dash helper - hardware presented"));
        EXPECT_EQ(helper.GetAdapterName(), u"Broadcom NetXtreme Gigabit Ethernet #7");
        EXPECT_EQ(helper.GetNicInfo().Word(BmapiNicInfo::kDriverVersionA), 12u);
    }
    {
        // With an adapter, a failed length call is the answer: the file is not looked at.
        // (The search's own length call succeeds.)
        HelperPc pc;
        // The statuses are given one per call, in order: the first length call gets 0 and the
        // helper's own gets 58, which it reports as length 0.
        pc.AddAdapter(Configuration(1)).statuses.byCall[BmapiCall::GetMgmtConfigLength] = {0, 58};
        pc.AddEmulationFile(Configuration(1));
        BMCfgHelper helper;
        EXPECT_FALSE(helper.Initialize());
        EXPECT_TRUE(pc.Traced(u"Config length: 0"));
        EXPECT_FALSE(pc.Traced(u"Broadcom Dash helper - check the emulation via config file"));
    }
    {
        HelperPc pc;  // neither an adapter nor a file
        BMCfgHelper helper;
        EXPECT_FALSE(helper.Initialize());
        // With no adapter, Initialize falls back to the emulation file, which is missing here as
        // well.
        EXPECT_TRUE(pc.Traced(u"Broadcom Dash helper - check the emulation via config file"));
        EXPECT_TRUE(pc.Traced(u"Config length: 0"));
    }
    {
        HelperPc pc;
        // Without BMAPI, the file is used: the adapter name stays empty and the firmware is
        // reported as not enabled.
        pc.machine.bmapi.present = false;
        pc.AddEmulationFile(Configuration(1, 1800));
        BMCfgHelper helper;
        EXPECT_TRUE(helper.Initialize());
        EXPECT_EQ(helper.GetAdapterName(), u"");
        EXPECT_FALSE(helper.IsFirmwareEnabled());
    }
}

// The file is used only while administrators alone control it and its folder.
TEST(BMCfgHelper, TheEmulationFileAndItsSetting) {
    {
        HelperPc pc;
        // false creates the file so that other accounts can change it, which is why the trace
        // rejects it.
        pc.AddEmulationFile(Configuration(1), false);
        BMCfgHelper helper;
        EXPECT_FALSE(helper.Initialize());
        EXPECT_TRUE(
            pc.Traced(u"Broadcom Dash helper - the emulation file C:\\Dash\\dashfw.cfg is "
                      u"not used: 'C:\\Dash\\dashfw.cfg' can be changed by accounts "
                      u"other than Administrators and SYSTEM"));
    }
    {
        HelperPc pc;
        std::filesystem::path image = pc.AddEmulationFile(Configuration(1));
        // A single byte over kMaxEmulationFileSize is enough to reject the file.
        std::filesystem::resize_file(image, kMaxEmulationFileSize + 1);
        BMCfgHelper helper;
        EXPECT_FALSE(helper.Initialize());
        EXPECT_TRUE(
            pc.Traced(u"Broadcom Dash helper - the emulation file C:\\Dash\\dashfw.cfg is "
                      u"not used: it is larger than a configuration blob can be"));
    }
    {
        HelperPc pc;
        std::filesystem::path image = pc.AddEmulationFile(Configuration(1));
        std::filesystem::rename(image, image.parent_path() / "lab.cfg");
        // The default file is gone; this registry value points the helper to the renamed file, and
        // both calls succeed.
        pc.machine.registry.SetValue(platform::RootKey::LocalMachine, kTraceKey,
                                     kEmulationFileValue,
                                     platform::host::StringValue(u"C:\\Dash\\lab.cfg"));
        BMCfgHelper helper;
        EXPECT_TRUE(helper.Initialize());
        EXPECT_TRUE(helper.ReadSettings());
    }
}

// Read, then flush: the emulation file is left byte for byte as it was, and an administrator
// left offline there stays so (only an adapter is written back at once).
TEST(BMCfgHelper, EmulationReadThenFlush) {
    HelperPc pc;
    // This is the same configuration that leaves the administrator offline in the adapter test
    // below.
    std::vector<uint8_t> image = Configuration(3, 2000);
    std::filesystem::path file = pc.AddEmulationFile(image);
    BMCfgHelper helper;
    ASSERT_TRUE(helper.Initialize());
    EXPECT_TRUE(helper.ReadSettings());
    EXPECT_TRUE(pc.Traced(u"Broadcom Dash helper read from emulation"));
    // The offline administrator is not traced or changed when the source is the file.
    EXPECT_FALSE(pc.Traced(u"Broadcom Dash helper readed - loaded Admin account is offline"));
    EXPECT_TRUE(helper.HasAdminAccount());
    // IsAsfEnabled needs an adapter handle, and a file-based helper has none.
    EXPECT_FALSE(helper.IsAsfEnabled());  // no adapter handle
    EXPECT_TRUE(pc.Traced(u"adapter_handle is NULL"));
    EXPECT_TRUE(helper.FlushSettings());
    EXPECT_EQ(FileBytes(file), image);
    // With no adapter to write to, the key write reports success and the file keeps its bytes.
    EXPECT_TRUE(helper.PutRsaKey(image.data(), 4));  // nothing to write to
    EXPECT_EQ(FileBytes(file), image);
}

// Read again, the configuration comes from where it was read and written, even when an
// adapter turned up in between; a blob that can no longer be read leaves it false.
TEST(BMCfgHelper, ReadAgainFromTheSameSource) {
    {
        HelperPc pc;
        pc.AddEmulationFile(Configuration(1, 2000));
        BMCfgHelper helper;
        ASSERT_TRUE(helper.Initialize());
        ASSERT_TRUE(helper.ReadSettings());
        // The adapter is added after the first read, but ReadAgain still reads from the file:
        // "read from emulation" is traced twice and HasAdapter stays false.
        pc.AddAdapter(Configuration(1));
        ASSERT_TRUE(helper.ReadAgain());
        EXPECT_EQ(std::count(pc.debugOutput().begin(), pc.debugOutput().end(),
                             u"Broadcom Dash helper read from emulation"),
                  2);
        EXPECT_FALSE(pc.Traced(u"Broadcom Dash helper read from hardware"));
        EXPECT_TRUE(helper.HasAdminAccount());
        EXPECT_FALSE(helper.HasAdapter());
    }
    {
        HelperPc pc;
        // The first config read gets status 0 and the second gets 7, so the first read succeeds
        // and ReadAgain fails with -7 traced.
        pc.AddAdapter(Configuration(1)).statuses.byCall[BmapiCall::GetMgmtConfig] = {0, 7};
        BMCfgHelper helper;
        ASSERT_TRUE(helper.Initialize());
        ASSERT_TRUE(helper.ReadSettings());
        EXPECT_TRUE(helper.HasAdapter());
        EXPECT_FALSE(helper.ReadAgain());
        EXPECT_TRUE(pc.Traced(u"Read NVRAM result -7:"));
    }
}

TEST(BMCfgHelper, AnOfflineAdministratorIsBroughtOnlineOnTheAdapter) {
    HelperPc pc;
    BroadcomAdapter& adapter = pc.AddAdapter(Configuration(3));
    BMCfgHelper helper;
    ASSERT_TRUE(helper.Initialize());
    EXPECT_TRUE(helper.ReadSettings());
    // The expected trace keeps the helper's spelling exactly, including the doubled letter and the
    // two blanks.
    EXPECT_TRUE(pc.Traced(u"BBroadcom Dash helper readed - SetConfig  is OK"));
    EXPECT_EQ(adapter.controlCodes, std::vector<uint32_t>{3});
    // The written config's account flags show that the administrator was brought online; control
    // code 3 was sent once after the write.
    EXPECT_EQ(Decoded(adapter.config).account.Number("flags"), 1u);
    EXPECT_TRUE(helper.IsAsfEnabled());

    // A write the adapter refuses is traced; the read still succeeded.
    HelperPc refusing;
    BroadcomAdapter& other = refusing.AddAdapter(Configuration(3));
    // Status 21 makes the adapter refuse the write, and then no control code is sent.
    other.statuses.Set(BmapiCall::SetMgmtConfig, 21);
    BMCfgHelper second;
    ASSERT_TRUE(second.Initialize());
    EXPECT_TRUE(second.ReadSettings());
    EXPECT_TRUE(refusing.Traced(u"Broadcom Dash helper readed - unable to process SetConfig "));
    EXPECT_TRUE(other.controlCodes.empty());
}

TEST(BMCfgHelper, ReadFailures) {
    struct Case {
        const char* name;
        std::vector<uint8_t> config;
        uint32_t readStatus;
        const char16_t* trace;
    };
    const Case cases[] = {
        {"the adapter read fails", Configuration(1), 5, u"Read NVRAM result -5:"},
        {"an erased configuration", std::vector<uint8_t>(512, 0xFF), 0, u"Read NVRAM result 0:"},
    };
    for (const Case& c : cases) {
        HelperPc pc;
        BroadcomAdapter& adapter = pc.AddAdapter(c.config);
        adapter.statuses.Set(BmapiCall::GetMgmtConfig, c.readStatus);
        BMCfgHelper helper;
        EXPECT_TRUE(helper.Initialize()) << c.name;
        EXPECT_FALSE(helper.ReadSettings()) << c.name;
        EXPECT_TRUE(pc.Traced(c.trace)) << c.name;
    }
}

TEST(BMCfgHelper, FlushToTheAdapter) {
    {
        HelperPc pc;
        BroadcomAdapter& adapter = pc.AddAdapter(Configuration(1));
        BMCfgHelper helper;
        ASSERT_TRUE(helper.Initialize() && helper.ReadSettings());
        EXPECT_TRUE(helper.FlushSettings());
        EXPECT_TRUE(pc.Traced(u"Broadcom Dash helper - Flush User Account data"));
        EXPECT_TRUE(pc.Traced(u"Broadcom Dash helper flush settings - SetConfig  is OK"));
        // A flush sends control code 3 once, and the written blob holds the administrator at index
        // 0 and a kRsp record.
        EXPECT_EQ(adapter.controlCodes, std::vector<uint32_t>{3});
        DashSettings written = Decoded(adapter.config);
        EXPECT_EQ(written.adminIndex, 0);
        EXPECT_TRUE(test::BlobBuilder::BlobOf(adapter.config).Find(record_type::kRsp, -1));
    }
    {
        HelperPc pc;
        // false builds a configuration with no user account data, so that part is skipped and
        // traced as empty.
        pc.AddAdapter(Configuration(1, 2048, false));
        BMCfgHelper helper;
        ASSERT_TRUE(helper.Initialize() && helper.ReadSettings());
        EXPECT_TRUE(helper.FlushSettings());
        EXPECT_TRUE(
            pc.Traced(u"Broadcom Dash helper flush settings - User Account Data not "
                      u"flushed since empty "));
        EXPECT_FALSE(pc.Traced(u"Broadcom Dash helper - Flush User Account data"));
    }
    {
        // No room for the records not yet in the blob: nothing is written.
        HelperPc pc;
        // 1720 leaves no room for the records the flush adds: it fails before any write, and the
        // config keeps its bytes.
        std::vector<uint8_t> full = Configuration(1, 1720);
        BroadcomAdapter& adapter = pc.AddAdapter(full);
        BMCfgHelper helper;
        ASSERT_TRUE(helper.Initialize() && helper.ReadSettings());
        EXPECT_FALSE(helper.FlushSettings());
        EXPECT_TRUE(
            pc.Traced(u"Broadcom Dash helper flush settings - unable to process PUT Ipv4 Data! "));
        EXPECT_EQ(adapter.config, full);
        EXPECT_FALSE(adapter.configWritten);
    }
    {
        HelperPc pc;
        // The adapter refuses the blob, so the flush returns false and traces the refused
        // SetConfig.
        pc.AddAdapter(Configuration(1)).statuses.Set(BmapiCall::SetMgmtConfig, 21);
        BMCfgHelper helper;
        ASSERT_TRUE(helper.Initialize() && helper.ReadSettings());
        EXPECT_FALSE(helper.FlushSettings());
        EXPECT_TRUE(
            pc.Traced(u"Broadcom Dash helper flush settings - unable to process SetConfig "));
    }
}

TEST(BMCfgHelper, RawKeyAndCertificateWrites) {
    const std::vector<uint8_t> key = {0x30, 0x82, 0x01, 0x0A, 0x02, 0x82};
    for (bool certificate : {false, true}) {
        SCOPED_TRACE(certificate ? "certificate" : "RSA key");
        // Both kinds of write are run through one lambda, each with 6 bytes.
        auto put = [&](BMCfgHelper& helper, const uint8_t* bytes) {
            return certificate ? helper.PutCertificate(bytes, 6) : helper.PutRsaKey(bytes, 6);
        };
        uint8_t type = certificate ? record_type::kCertificate : record_type::kRsaKey;
        {
            HelperPc pc;
            BroadcomAdapter& adapter = pc.AddAdapter(Configuration(1));
            BMCfgHelper helper;
            EXPECT_TRUE(helper.Initialize() && helper.ReadSettings());
            // A null pointer is rejected.
            EXPECT_FALSE(put(helper, nullptr));
            EXPECT_TRUE(put(helper, key.data()));
            ConfigBlob written = test::BlobBuilder::BlobOf(adapter.config);
            std::vector<uint8_t> stored;
            // The bytes come back unchanged from the record of this type at index 0, read with
            // kKey.
            EXPECT_EQ(written.ReadRecord(type, 0, kKey, stored), blob_result::kOk);
            EXPECT_EQ(stored, key);
            EXPECT_EQ(adapter.controlCodes, std::vector<uint32_t>{2});  // reset
        }
        {
            // The adapter refuses the blob: false, and the adapter is reset all the same.
            HelperPc pc;
            BroadcomAdapter& adapter = pc.AddAdapter(Configuration(1));
            // A refused write still resets the adapter with control code 2.
            adapter.statuses.Set(BmapiCall::SetMgmtConfig, 21);
            BMCfgHelper helper;
            EXPECT_TRUE(helper.Initialize() && helper.ReadSettings());
            EXPECT_FALSE(put(helper, key.data()));
            EXPECT_EQ(adapter.controlCodes, std::vector<uint32_t>{2});
        }
        {
            // No room for the record: nothing reaches the adapter.
            HelperPc pc;
            // At 1700 there is no room for the new record, so the blob is never written and no
            // control code is sent.
            std::vector<uint8_t> full = Configuration(1, 1700);
            BroadcomAdapter& adapter = pc.AddAdapter(full);
            BMCfgHelper helper;
            EXPECT_TRUE(helper.Initialize() && helper.ReadSettings());
            EXPECT_FALSE(put(helper, key.data()));
            EXPECT_FALSE(adapter.configWritten);
            EXPECT_TRUE(adapter.controlCodes.empty());
        }
    }
}

TEST(BMCfgHelper, FirmwareState) {
    HelperPc pc;
    BroadcomAdapter& adapter = pc.AddAdapter(Configuration(1));
    BMCfgHelper helper;
    ASSERT_TRUE(helper.Initialize());
    // The firmware state call succeeds and traces state 1.
    EXPECT_TRUE(helper.IsFirmwareEnabled());
    EXPECT_TRUE(pc.Traced(u"Broadcom Dash helper  - result state: 1"));
    // A failing firmware state call reports the firmware as not enabled and traces the failure.
    adapter.statuses.Set(BmapiCall::GetFirmwareState, 3);
    EXPECT_FALSE(helper.IsFirmwareEnabled());
    EXPECT_TRUE(
        pc.Traced(u"Broadcom Dash helper check the Firmware state - unable to process the call "));
}

}  // namespace
}  // namespace orbhelm
