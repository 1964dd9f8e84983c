/*
 * Tests the BMApi wrapper against an emulated BMAPI library on a test PC. They cover loading and
 * binding, the shared start and stop of the library, the ASF and DASH adapter searches, flushing
 * the ASF table, firmware and control calls, and the management configuration. Each test builds a
 * BmapiPc with the adapters it needs before it makes a BMApi, and calls Initialize before any
 * other call. Failures are forced through per-call statuses with statuses.Set, which stay in force
 * until byCall is cleared. Results are read from the returned status and from the trace lines the
 * PC records.
 */
#include "broadcom/bmapi.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/text.h"
#include "support/broadcom_adapters.h"
#include "support/test_pc.h"

namespace orbhelm {
namespace {

using platform::host::BroadcomAdapter;
using test::DashAdapter;
using test::WithStatus;

// Test PC whose emulated library is present, reports version 7.10.3 (the version the binding test
// expects to see traced) and holds the given adapters, at trace level 4.
class BmapiPc : public test::TestPc {
public:
    explicit BmapiPc(std::vector<BroadcomAdapter> adapters = {}) {
        SetTraceLevel(4);
        machine.bmapi.present = true;
        machine.bmapi.version = {7, 10, 3};
        machine.bmapi.adapters = std::move(adapters);
    }
};

// A DASH adapter cut down to capability bit 0 alone, which the DASH search turns down with 51 when
// the mask asks for bit 2.
BroadcomAdapter AsfOnly(uint32_t handle) {
    BroadcomAdapter adapter = DashAdapter(handle);
    adapter.capabilities = 0x1;
    return adapter;
}

// Takes the adapter by value and returns a copy, so one base adapter can give several NIC types;
// both searches accept only type 2.
BroadcomAdapter OfType(BroadcomAdapter adapter, uint32_t nicType) {
    adapter.nicType = nicType;
    return adapter;
}

TEST(BmapiBinding, LoadedFromTheProgramFolderAndBoundByOrdinal) {
    BmapiPc pc;
    BMApi api;
    EXPECT_TRUE(api.Initialize());
    EXPECT_TRUE(pc.Traced(u"BMApi::Initialize x32"));
    EXPECT_TRUE(
        pc.Traced(u"BMApi::Library was load successfully from path: C:\\Program "
                  u"Files\\Brenlow\\Brenlow Agent\\bmapi.dll."));
    EXPECT_TRUE(pc.Traced(u"BMAPI v7.10.3 detected\n"));

    // Loaded once per process until another wrapper is made.
    size_t traced = pc.debugOutput().size();
    EXPECT_TRUE(api.Initialize());
    // The repeated Initialize on the same wrapper adds exactly one trace line.
    EXPECT_EQ(pc.debugOutput().size(), traced + 1);
    BMApi another;
    another.Initialize();
    // Three Initialize calls leave two "Initialize x32" lines: one from the first call and one
    // from the new wrapper, so the repeated call traced something else.
    EXPECT_EQ(
        std::count(pc.debugOutput().begin(), pc.debugOutput().end(), u"BMApi::Initialize x32"), 2);
}

TEST(BmapiBinding, WithoutTheLibraryEveryCallFailsWith126) {
    BmapiPc pc({DashAdapter(1)});
    // Set before the wrapper loads, so Initialize still returns true but binds nothing, and every
    // call below returns kUnbound.
    pc.machine.bmapi.present = false;
    BMApi api;
    EXPECT_TRUE(api.Initialize());
    EXPECT_FALSE(pc.Traced(u"BMAPI v7.10.3 detected\n"));
    EXPECT_FALSE(api.EnsureLibraryInitialized());
    uint32_t handle = 0;
    EXPECT_EQ(api.FindDashAdapter(&handle, nullptr, 4, 0), bmapi_status::kUnbound);
    EXPECT_EQ(api.FindAsfAdapter(&handle, nullptr, nullptr), bmapi_status::kUnbound);
    uint32_t length = 0;
    EXPECT_EQ(api.GetMgmtConfigLength(1, &length), bmapi_status::kUnbound);
    EXPECT_EQ(api.EnableFirmware(1), bmapi_status::kUnbound);
    // Without a binding, the library's InitializeEx is never reached.
    EXPECT_EQ(pc.machine.bmapi.initializeCalls, 0u);
}

// The start of the library is shared: the first holder starts it, the last one to end stops
// it, and a holder that comes after a failed start is told it is started.
TEST(BmapiBinding, InitialisationIsReferenceCounted) {
    BmapiPc pc;
    auto& library = pc.machine.bmapi;
    {
        BMApi first;
        first.Initialize();
        EXPECT_TRUE(first.EnsureLibraryInitialized());
        EXPECT_TRUE(first.EnsureLibraryInitialized());
        {
            BMApi second;
            second.Initialize();
            EXPECT_TRUE(second.EnsureLibraryInitialized());
        }
        // The second holder shares the first start: one InitializeEx and no stop while either is
        // alive.
        EXPECT_EQ(library.initializeCalls, 1u);
        EXPECT_EQ(library.uninitializeCalls, 0u);
    }
    EXPECT_EQ(library.uninitializeCalls, 1u);

    // From here every InitializeEx returns 9 until byCall is cleared.
    library.statuses.Set(test::BmapiCall::InitializeEx, 9);
    {
        BMApi failed;
        failed.Initialize();
        EXPECT_FALSE(failed.EnsureLibraryInitialized());
        BMApi next;
        next.Initialize();
        EXPECT_TRUE(next.EnsureLibraryInitialized());
        // The count stays at 2, so the holder after the failed start is told the library is
        // started without calling InitializeEx again.
        EXPECT_EQ(library.initializeCalls, 2u);
    }
    EXPECT_EQ(library.uninitializeCalls, 1u);  // never started, so never stopped

    library.statuses.byCall.clear();
    {
        BMApi again;
        again.Initialize();
        EXPECT_TRUE(again.EnsureLibraryInitialized());
    }
    // After a failed start the next holder starts afresh, and it stops the library when it ends.
    EXPECT_EQ(library.initializeCalls, 3u);
    EXPECT_EQ(library.uninitializeCalls, 2u);
}

TEST(BmapiBinding, TheNineNamesAreLookedUp) {
    BmapiPc pc;
    std::unique_ptr<platform::Module> module;
    ASSERT_EQ(platform::libraries().LoadLibrary(u"bmapi.dll", module), error::kSuccess);
    BmapiLibrary library(std::move(module));
    const BmapiLibrary::NamedEntries& named = library.named();
    // Each of the nine named entries must be found in the module loaded through
    // platform::libraries().
    for (void* entry : {named.getVersion, named.getNumPhyNicEx, named.getAllPhyNicHandles,
                        named.getPhyNic, named.initializeEx, named.uninitialize,
                        named.getMgmtConfigLength, named.getMgmtConfig, named.setMgmtConfig}) {
        EXPECT_NE(entry, nullptr);
    }
}

// One row of a search table: the adapters on the PC, the expected numeric status (51 in the
// no-adapter rows), and the expected handle.
struct SearchCase {
    const char* name;
    std::vector<BroadcomAdapter> adapters;
    uint32_t status;
    uint32_t handle;  // chosen, when the status is 0
};

// Each row runs through both FindAsfAdapter and EnumerateAsfAdapters. Both skip an adapter whose
// NIC record or ASF table read fails, and both take the first adapter of NIC type 2. Only the ASF
// search fills a version-16 NIC record.
TEST(BmapiSearch, AsfAdapter) {
    const SearchCase cases[] = {
        {"no adapters", {}, 51, 0},
        {"two qualifying adapters: the first", {AsfOnly(7), AsfOnly(8)}, 0, 7},
        {"a failed table read is passed over",
         {WithStatus(AsfOnly(7), test::BmapiCall::GetAsfTable, 58), AsfOnly(8)},
         0,
         8},
        {"a failed NIC record is passed over",
         {WithStatus(AsfOnly(7), test::BmapiCall::GetPhyNic, 20), AsfOnly(8)},
         0,
         8},
        {"only NIC type 2", {OfType(AsfOnly(7), 1), OfType(AsfOnly(8), 3)}, 51, 0},
    };
    for (const SearchCase& c : cases) {
        for (bool enumerate : {false, true}) {
            BmapiPc pc(c.adapters);
            BMApi api;
            api.Initialize();
            BmapiNicInfo nic;
            BmapiAsfTable table;
            uint32_t handle = 0;
            // ToCode turns the status into the plain number the table holds. The enumeration
            // returns no handle, so the handle is checked only for the find.
            uint32_t status = ToCode(enumerate ? api.EnumerateAsfAdapters(nic, table)
                                               : api.FindAsfAdapter(&handle, &nic, &table));
            EXPECT_EQ(status, c.status) << c.name;
            if (status == 0) {
                EXPECT_EQ(nic.version(), 16u);
                EXPECT_EQ(nic.AsfText(), "BCM5761 ASF " + std::to_string(c.handle)) << c.name;
                EXPECT_EQ(table.reader().U8(BmapiAsfTable::kVersion), 8);
                if (!enumerate) {
                    EXPECT_EQ(handle, c.handle) << c.name;
                }
            }
        }
    }
}

TEST(BmapiSearch, AsfAdapterArguments) {
    BmapiPc pc({AsfOnly(3)});
    BMApi api;
    api.Initialize();
    // A null handle pointer is refused with kNoResultPlace, while null NIC and table pointers are
    // accepted, as the next call shows.
    EXPECT_EQ(api.FindAsfAdapter(nullptr, nullptr, nullptr), bmapi_status::kNoResultPlace);
    uint32_t handle = 0;
    EXPECT_EQ(api.FindAsfAdapter(&handle, nullptr, nullptr), bmapi_status::kSuccess);
    EXPECT_EQ(handle, 3u);
    pc.machine.bmapi.statuses.Set(test::BmapiCall::GetNumPhyNicEx, 33);
    // A failing adapter count is returned as its own status (33). Because the status stays set,
    // OpenAsfAdapter fails as well.
    EXPECT_EQ(api.FindAsfAdapter(&handle, nullptr, nullptr), BmapiStatus{33});
    EXPECT_FALSE(api.OpenAsfAdapter());
}

TEST(BmapiSearch, EnumerationTraces) {
    // Three adapters: the first fails its NIC record, the second fails its ASF table after its
    // type and flags are traced, and the third qualifies.
    BmapiPc pc({WithStatus(AsfOnly(7), test::BmapiCall::GetPhyNic, 20),
                WithStatus(AsfOnly(8), test::BmapiCall::GetAsfTable, 21), AsfOnly(9)});
    pc.machine.bmapi.adapters[2].flags = 0x10;
    // Little-endian values written into the third adapter's table, which the trace shows as eight
    // hex digits.
    ByteWriter(pc.machine.bmapi.adapters[2].asfTable).U32Le(BmapiAsfTable::kFlags, 1);
    ByteWriter(pc.machine.bmapi.adapters[2].asfTable).U32Le(BmapiAsfTable::kGuiConfig, 0x81);
    BMApi api;
    api.Initialize();
    BmapiNicInfo nic;
    BmapiAsfTable table;
    EXPECT_EQ(api.EnumerateAsfAdapters(nic, table), bmapi_status::kSuccess);
    std::vector<std::u16string> expected = {
        u"Found 3 network adapters",      u"Error on BmapiGetPhyNic: 20",
        u"adapter[1] NIC type: 2",        u"adapter[1] flags: 0x00000000",
        u"Error on BmapiGetASFTable: 21", u"adapter[2] NIC type: 2",
        u"adapter[2] flags: 0x00000010",  u"Asf.flags: 0x00000001",
        u"Asf.AsfGui.cfg: 0x00000081"};
    const auto& trace = pc.debugOutput();
    ASSERT_GE(trace.size(), expected.size());
    // Only the last nine trace lines are compared. Adapter indexes start at 0, and no type or
    // flags line appears for the adapter whose NIC record failed.
    EXPECT_EQ(std::vector<std::u16string>(trace.end() - expected.size(), trace.end()), expected);

    BmapiPc empty;
    BMApi none;
    none.Initialize();
    EXPECT_EQ(none.EnumerateAsfAdapters(nic, table), bmapi_status::kNoAdapter);
    EXPECT_TRUE(empty.Traced(u"No network adapters found"));
    empty.machine.bmapi.statuses.Set(test::BmapiCall::InitializeEx, 4);
    // A second enumeration on the same wrapper reaches InitializeEx again, and its failing status
    // 4 is returned and traced.
    EXPECT_EQ(none.EnumerateAsfAdapters(nic, table), BmapiStatus{4});
    EXPECT_TRUE(empty.Traced(u"Error on BmapiInitializeEx: 4"));
}

// The DASH search differs from the ASF search. A failed NIC record, or status 58 from the length
// call, ends the search with that status. Statuses 20, 56, 57, 63 and 79 from the length call move
// on to the next adapter. Every row asks for mask 4 with no firmware requirement.
TEST(BmapiSearch, DashAdapter) {
    BroadcomAdapter flagged = DashAdapter(7);
    flagged.flags = 1;
    BroadcomAdapter firmwareOff = DashAdapter(7);
    firmwareOff.firmwareEnabled = false;
    BroadcomAdapter withoutDash = AsfOnly(7);
    const SearchCase cases[] = {
        {"no adapters", {}, 51, 0},
        {"two qualifying adapters: the first", {DashAdapter(7), DashAdapter(8)}, 0, 7},
        {"a failed NIC record ends the search",
         {WithStatus(DashAdapter(7), test::BmapiCall::GetPhyNic, 20), DashAdapter(8)},
         20,
         0},
        {"status 57 of the length call tries the next adapter",
         {WithStatus(DashAdapter(7), test::BmapiCall::GetMgmtConfigLength, 57), DashAdapter(8)},
         0,
         8},
        {"status 58 ends the search",
         {WithStatus(DashAdapter(7), test::BmapiCall::GetMgmtConfigLength, 58), DashAdapter(8)},
         58,
         0},
        {"statuses 20, 56, 63 and 79 pass over too",
         {WithStatus(DashAdapter(1), test::BmapiCall::GetMgmtConfigLength, 20),
          WithStatus(DashAdapter(2), test::BmapiCall::GetMgmtConfigLength, 56),
          WithStatus(DashAdapter(3), test::BmapiCall::GetMgmtConfigLength, 63),
          WithStatus(DashAdapter(4), test::BmapiCall::GetMgmtConfigLength, 79)},
         51,
         0},
        {"flag bit 0 and other NIC types are skipped",
         {flagged, OfType(DashAdapter(8), 1), DashAdapter(9)},
         0,
         9},
        {"firmware off counts without a requirement", {firmwareOff}, 0, 7},
        {"a failed firmware or capability query skips",
         {WithStatus(DashAdapter(1), test::BmapiCall::GetFirmwareState, 3),
          WithStatus(DashAdapter(2), test::BmapiCall::GetCapabilities, 3), DashAdapter(4)},
         0,
         4},
        {"without the DASH bit the adapter does not qualify", {withoutDash}, 51, 0},
    };
    for (const SearchCase& c : cases) {
        BmapiPc pc(c.adapters);
        BMApi api;
        api.Initialize();
        BmapiNicInfo nic;
        uint32_t handle = 0;
        EXPECT_EQ(ToCode(api.FindDashAdapter(&handle, &nic, 4, 0)), c.status) << c.name;
        // On failure the handle stays 0, so every failing row expects 0.
        EXPECT_EQ(handle, c.handle) << c.name;
        if (c.status == 0) {
            // The DASH search fills a version-14 NIC record, unlike the version 16 of the ASF
            // search.
            EXPECT_EQ(nic.version(), 14u);
            EXPECT_EQ(nic.Name(),
                      "Broadcom NetXtreme Gigabit Ethernet #" + std::to_string(c.handle));
        }
    }
}

TEST(BmapiSearch, DashAdapterMasksAndFirmware) {
    BroadcomAdapter firmwareOff = DashAdapter(1);
    firmwareOff.firmwareEnabled = false;
    BroadcomAdapter asf = AsfOnly(2);
    BmapiPc pc({firmwareOff, WithStatus(asf, test::BmapiCall::GetAsfTable, 57), AsfOnly(3)});
    BMApi api;
    api.Initialize();
    uint32_t handle = 0;
    EXPECT_EQ(api.FindDashAdapter(nullptr, nullptr, 4, 0), bmapi_status::kNoResultPlace);
    // Firmware required: the first is passed over; mask 1: ASF tables decide.
    EXPECT_EQ(api.FindDashAdapter(&handle, nullptr, 1, 1), bmapi_status::kSuccess);
    // Adapter 1 is passed over because its firmware is off, and adapter 2 because its ASF table
    // read fails with 57, which leaves adapter 3.
    EXPECT_EQ(handle, 3u);
    // A negative mask asks for any of its bits.
    handle = 0;
    EXPECT_EQ(api.FindDashAdapter(&handle, nullptr, 0x80000004u, 0), bmapi_status::kSuccess);
    EXPECT_EQ(handle, 1u);
    // No adapter has bit 3, so none qualifies.
    EXPECT_EQ(api.FindDashAdapter(&handle, nullptr, 0x80000008u, 0), bmapi_status::kNoAdapter);
    // Without the high bit, mask 0x5 still finds an adapter; which one is not checked here.
    EXPECT_EQ(api.FindDashAdapter(&handle, nullptr, 0x5, 0), bmapi_status::kSuccess);
}

// Only a table changed through ChangeAsfTable is written. A failed write returns and traces its
// status and leaves the table marked as still to be written.
TEST(BmapiAsfTable, FlushWritesAChangedTableAndTracesTheStatus) {
    BmapiPc pc({AsfOnly(4)});
    BMApi api;
    api.Initialize();
    EXPECT_EQ(api.FlushAsfTable(), bmapi_status::kSuccess);  // no adapter yet
    ASSERT_TRUE(api.OpenAsfAdapter());
    EXPECT_EQ(api.FlushAsfTable(), bmapi_status::kSuccess);  // nothing changed
    EXPECT_FALSE(pc.machine.bmapi.adapters[0].asfTableWritten);

    pc.machine.bmapi.adapters[0].statuses.Set(test::BmapiCall::SetAsfTable, 31);
    // Changing the table through ChangeAsfTable marks it for the next flush.
    api.ChangeAsfTable().writer().U32Le(BmapiAsfTable::kGuiConfig, 0x81);
    EXPECT_EQ(api.FlushAsfTable(), BmapiStatus{31});
    EXPECT_TRUE(pc.Traced(u"BMApi::FlushAsfTable(): ASF table not written, status 31"));

    pc.machine.bmapi.adapters[0].statuses.byCall.clear();
    EXPECT_EQ(api.FlushAsfTable(),
              bmapi_status::kSuccess);  // still to be written after the failure
    EXPECT_TRUE(pc.Traced(u"BMApi::FlushAsfTable(): ASF table written"));
    const auto& written = pc.machine.bmapi.adapters[0].asfTable;
    EXPECT_EQ(written[0], 8);
    // The written table keeps the value 8 in byte 0 and carries the change made through the
    // writer.
    EXPECT_EQ(ByteReader(written).U32Le(BmapiAsfTable::kGuiConfig), 0x81u);
}

// Switching the firmware on sets the agent's named event, and switching it off does not. The
// control calls record their codes on the adapter.
TEST(BmapiAdapterCalls, FirmwareAndControl) {
    BmapiPc pc({DashAdapter(5)});
    pc.machine.namedObjects.events = {{u"BrcmMgmtAgent"}};
    auto& adapter = pc.machine.bmapi.adapters[0];
    BMApi api;
    api.Initialize();
    EXPECT_EQ(api.DisableFirmware(5), bmapi_status::kSuccess);
    uint32_t state = 7;
    EXPECT_EQ(api.GetFirmwareState(5, &state), bmapi_status::kSuccess);
    EXPECT_EQ(state, 0u);
    EXPECT_EQ(pc.machine.namedObjects.events[0].timesSet, 0u);
    EXPECT_EQ(api.EnableFirmware(5), bmapi_status::kSuccess);
    EXPECT_TRUE(adapter.firmwareEnabled);
    EXPECT_EQ(pc.machine.namedObjects.events[0].timesSet, 1u);

    // A failed switch does not tell the agent; an agent without its event is not an error.
    adapter.statuses.Set(test::BmapiCall::SetFirmwareState, 44);
    EXPECT_EQ(api.EnableFirmware(5), BmapiStatus{44});
    EXPECT_EQ(pc.machine.namedObjects.events[0].timesSet, 1u);
    adapter.statuses.byCall.clear();
    // The event name differs only in case, and it is not set. The emulation matches names
    // case-sensitively here.
    pc.machine.namedObjects.events = {{u"brcmmgmtagent"}};
    EXPECT_EQ(api.EnableFirmware(5), bmapi_status::kSuccess);
    EXPECT_EQ(pc.machine.namedObjects.events[0].timesSet, 0u);

    EXPECT_EQ(api.NotifyConfigWritten(5), bmapi_status::kSuccess);
    EXPECT_EQ(api.ResetAdapter(5), bmapi_status::kSuccess);
    // NotifyConfigWritten sends control code 3 and ResetAdapter sends code 2, in the order of the
    // calls.
    EXPECT_EQ(adapter.controlCodes, (std::vector<uint32_t>{3, 2}));
    EXPECT_EQ(api.ResetAdapter(6), BmapiStatus{1});  // an unknown handle
}

TEST(BmapiAdapterCalls, ManagementConfiguration) {
    // Adapter 5 has a 64-byte configuration that reads back as all 0xFF.
    BmapiPc pc({DashAdapter(5, 64)});
    BMApi api;
    api.Initialize();
    uint32_t length = 0;
    EXPECT_EQ(api.GetMgmtConfigLength(5, &length), bmapi_status::kSuccess);
    EXPECT_EQ(length, 64u);
    std::vector<uint8_t> blob(64, 0);
    EXPECT_EQ(api.ReadMgmtConfig(5, blob.data(), 64), bmapi_status::kSuccess);
    EXPECT_EQ(blob, std::vector<uint8_t>(64, 0xFF));
    blob[0] = 48;
    // A 16-byte write replaces the start of the configuration.
    EXPECT_EQ(api.WriteMgmtConfig(5, blob.data(), 16), bmapi_status::kSuccess);
    EXPECT_EQ(pc.machine.bmapi.adapters[0].config[0], 48);
    // A write longer than the 64-byte configuration is refused with status 1.
    EXPECT_EQ(api.WriteMgmtConfig(5, blob.data(), 65), BmapiStatus{1});
}

}  // namespace
}  // namespace orbhelm
