/*
 * Drives the Windows HECI transport against the simulated management engine of test::TestPc and
 * checks its results, trace lines and the engine's activity counters. Each test builds an
 * ObservedHeci, calls Init, and may then call SendMessage and ReceiveMessage. Faults queued on the
 * engine's list before the calls decide which step misbehaves. The counters (openings,
 * openHandles, pending, cancelled, closedPending) show whether a failure closed, reopened or
 * cancelled what it had started. The table-driven tests build a fresh TestPc for each case, so
 * counters and trace lines from earlier cases do not leak into later checks.
 */
#include "heci/heci_win.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "support/management_engine.h"
#include "support/test_pc.h"

namespace orbhelm {
namespace {

using platform::host::HeciFault;
using platform::host::kPthiClient;
using Kind = HeciFault::Kind;

// A request the PTHI client answers.
constexpr uint8_t kRequest[12] = {1, 1, 0, 0, 0x11, 0, 0, 4, 0, 0, 0, 0};

// The transport with its state in view.
class ObservedHeci : public HECIWin {
public:
    using HECIWin::HECIWin;
    // Reads the protected initialized_ flag of HECIWin, so tests can see whether the transport is
    // still open after a later call fails, not only what Init returned.
    bool initialized() const { return initialized_; }
};

// Each test starts with tracing at level 4 and the engine replaced by test::AmtEngine(). engine()
// and activity() reach into pc_, so faults must be added through AddFault before the call they are
// meant to disturb.
class HeciWinTest : public ::testing::Test {
protected:
    HeciWinTest() {
        // The trace level is set before any transport exists, so every line Init writes can later
        // be matched with Traced.
        pc_.SetTraceLevel(4);
        pc_.machine.managementEngine = test::AmtEngine();
    }

    platform::host::ManagementEngine& engine() { return pc_.machine.managementEngine; }
    const platform::host::HeciActivity& activity() { return engine().activity; }

    // The fault is moved into the engine's list; the engine works through that list while
    // answering.
    void AddFault(HeciFault fault) { engine().faults.push_back(std::move(fault)); }

    test::TestPc pc_;
};

TEST_F(HeciWinTest, ConnectsThroughTheFirstInterfaceWhoseDetailCanBeRead) {
    // An interface whose detail lookup fails with kInvalidData is placed ahead of the working one.
    // Init must log that failure as the Err(14/13) line and go on to the next interface instead of
    // giving up.
    engine().interfaces.insert(engine().interfaces.begin(),
                               {u"\\\\?\\unreadable", error::kInvalidData});
    ObservedHeci heci(kPthiClientGuid, true);
    ASSERT_TRUE(heci.Init());
    EXPECT_TRUE(heci.initialized());
    // 5120 and build 1179 come from the client and driver of test::AmtEngine; the recorded-session
    // test shows the buffer size following the client's maximum message length.
    EXPECT_EQ(heci.GetBufferSize(), 5120u);
    EXPECT_EQ(heci.driverVersion().build, 1179);
    EXPECT_TRUE(pc_.Traced(u"HECIWin::Err(14/13)   (13): The data is invalid.\r\n\n"));
    EXPECT_TRUE(pc_.Traced(u"interfaceData.Flags=0x1\n"));
    EXPECT_TRUE(pc_.Traced(u"HECIWin::Init( " + std::u16string(test::kHeciPath) + u" )"));
    EXPECT_TRUE(pc_.Traced(u"HECIWin::Data(30)  "));
    EXPECT_TRUE(pc_.Traced(u"HECIWin::Init(): version=6.0.0.1179\n"));
    // With verbose on, the driver version is also written to standard output as one line ending in
    // a newline.
    EXPECT_EQ(pc_.machine.outbox.standardOutput(), "6.0.0.1179\n");
    // Only the interface that connected holds a handle; the skipped interface leaves none behind.
    EXPECT_EQ(activity().openHandles, 1u);
}

TEST_F(HeciWinTest, QuietWithoutVerbose) {
    // The watchdog client reports a buffer size of 16, against 5120 for the PTHI client above.
    ObservedHeci heci(kWatchdogClientGuid, false);
    ASSERT_TRUE(heci.Init());
    EXPECT_EQ(heci.GetBufferSize(), 16u);
    // With verbose false, neither the Data trace line nor the version on standard output appears.
    EXPECT_FALSE(pc_.Traced(u"HECIWin::Data(30)  "));
    EXPECT_TRUE(pc_.machine.outbox.standardOutput().empty());
}

TEST_F(HeciWinTest, NoDriverOpensNothing) {
    // A missing driver and an installed driver with no interfaces must fail the same way: Err(16),
    // initialized() false, and no open attempted.
    for (bool driverInstalled : {false, true}) {
        engine().driverInstalled = driverInstalled;
        // The interface list is cleared on each pass, so the second pass also has nothing to open.
        engine().interfaces.clear();
        ObservedHeci heci(kWatchdogClientGuid, true);
        EXPECT_FALSE(heci.Init());
        EXPECT_FALSE(heci.initialized());
        EXPECT_TRUE(pc_.Traced(u"HECIWin::Err(16)  "));
        EXPECT_EQ(activity().openings, 0u);
    }
}

// Each case makes one step of Init fail: opening the device, the driver-version answer, or the
// connection to the PTHI client. line is the trace line expected for that step, and cancelled is
// how many requests had to be cancelled.
TEST_F(HeciWinTest, InitFailures) {
    struct Case {
        const char* name;
        std::optional<HeciFault> fault;
        Status openError;
        std::u16string_view line;
        uint32_t cancelled;
    };
    HeciFault shortVersion = test::Fault(Kind::ShortVersionAnswer);
    // The version answer is cut to 4 bytes, which Init reports as Err(18).
    shortVersion.bytes = 4;
    HeciFault connectFailure = test::Fault(Kind::ConnectFailure);
    // A connect fault names the client it hits, so only the PTHI connection fails.
    connectFailure.client = kPthiClient;
    connectFailure.error = error::kDeviceNotConnected;
    HeciFault connectTimeout = test::Fault(Kind::ConnectTimeout);
    connectTimeout.client = kPthiClient;
    const Case cases[] = {
        {"open refused", std::nullopt, error::kAccessDenied,
         u"HECIWin::Err(17/5)   (5): Access is denied.\r\n\n", 0},
        {"short version answer", shortVersion, error::kSuccess, u"HECIWin::Err(18)  ", 0},
        {"connect failure", connectFailure, error::kSuccess,
         u"HECIWin::Err(10/1167)   (1167): The device is not connected.\r\n\n", 0},
        // The wedged request is cancelled and waited for before its structures go.
        {"connect never answered", connectTimeout, error::kSuccess,
         u"HECIWin::Err(10/996)   (996): Overlapped I/O event is not in a signaled state.\r\n\n",
         1},
    };
    for (const Case& c : cases) {
        // A fresh TestPc per case keeps the counters and trace of earlier cases out of each case's
        // checks.
        test::TestPc pc;
        pc.SetTraceLevel(4);
        pc.machine.managementEngine = test::AmtEngine();
        // openError on the first interface makes the open itself fail; kSuccess leaves the open
        // working.
        pc.machine.managementEngine.interfaces[0].openError = c.openError;
        if (c.fault) {
            pc.machine.managementEngine.faults.push_back(*c.fault);
        }
        {
            // heci lives in an inner scope, so its destructor has run before the counters are
            // read. A handle or request left behind by the failed Init would show up in those
            // counters.
            ObservedHeci heci(kPthiClientGuid, true);
            EXPECT_FALSE(heci.Init()) << c.name;
            EXPECT_FALSE(heci.initialized()) << c.name;
            // A failed Init reports a buffer size of 0.
            EXPECT_EQ(heci.GetBufferSize(), 0u) << c.name;
        }
        const auto& trace = pc.debugOutput();
        // std::find compares whole entries, so c.line must equal one trace line exactly.
        EXPECT_NE(std::find(trace.begin(), trace.end(), c.line), trace.end()) << c.name;
        const auto& activity = pc.machine.managementEngine.activity;
        EXPECT_EQ(activity.openHandles, 0u) << c.name;
        EXPECT_EQ(activity.pending, 0u) << c.name;
        EXPECT_EQ(activity.cancelled, c.cancelled) << c.name;
        EXPECT_EQ(activity.closedPending, 0u) << c.name;
    }
}

// A second Init on an open transport first runs Deinit, so two openings leave one open handle.
// Deinit then clears the flag, the buffer size and the handle.
TEST_F(HeciWinTest, InitTwiceClosesTheFirstHandle) {
    ObservedHeci heci(kPthiClientGuid, true);
    ASSERT_TRUE(heci.Init());
    ASSERT_TRUE(heci.Init());
    EXPECT_TRUE(pc_.Traced(u"HECIWin::Deinit()"));
    EXPECT_EQ(activity().openings, 2u);
    EXPECT_EQ(activity().openHandles, 1u);
    heci.Deinit();
    EXPECT_FALSE(heci.initialized());
    EXPECT_EQ(heci.GetBufferSize(), 0u);
    EXPECT_EQ(activity().openHandles, 0u);
}

TEST_F(HeciWinTest, ExchangesAMessage) {
    ObservedHeci heci(kPthiClientGuid, true);
    ASSERT_TRUE(heci.Init());
    // SendMessage returns the number of bytes written, here all 12 of kRequest. ReceiveMessage
    // returns the number of bytes read, 20 for the engine's answer.
    EXPECT_EQ(heci.SendMessage(kRequest, sizeof kRequest, 2000), 12);
    uint8_t answer[64] = {};
    EXPECT_EQ(heci.ReceiveMessage(answer, sizeof answer, 2000), 20);
    EXPECT_EQ(answer[16], 2);  // provisioned
    // The exchange reuses the connection Init opened; no second opening happens.
    EXPECT_EQ(activity().openings, 1u);
}

// Faults of the read that answers a request, and what the transport makes of each: a read
// that times out or comes back empty keeps the connection; a failed read reconnects, and a
// failed reconnection leaves the transport closed.
TEST(HeciReadFaults, EachKeepsOrRenewsTheConnection) {
    // received is what ReceiveMessage must return: 0 when the connection is kept and -1 when the
    // read failed. traced lists lines that must appear, and the counters describe the state after
    // the call, where two openings mean one reconnection.
    struct Case {
        const char* name;
        Kind kind;
        bool synchronous = false;
        bool reconnectionFails = false;
        int received;
        std::vector<std::u16string_view> traced;
        bool initialized;
        uint32_t openings;
        uint32_t openHandles;
        uint32_t cancelled = 0;
    };
    const std::u16string_view reinitialising = u"ReceiveMessage failed, reinitializing...";
    const std::u16string_view deviceError =
        u"HECIWin::Err(12/31)   (31): A device attached to the system is not functioning.\r\n\n";
    const Case cases[] = {
        // The read is cancelled and waited for before its event and overlapped structure go.
        {.name = "the answer never comes",
         .kind = Kind::ReadTimeout,
         .received = 0,
         .traced = {u"WaitForSingleObject == WAIT_TIMEOUT"},
         .initialized = true,
         .openings = 1,
         .openHandles = 1,
         .cancelled = 1},
        {.name = "an empty answer",
         .kind = Kind::EmptyAnswer,
         .received = 0,
         .traced = {u"GetOverlappedResult succeeded, but 'bytesRead' == 0"},
         .initialized = true,
         .openings = 1,
         .openHandles = 1},
        {.name = "the overlapped read fails",
         .kind = Kind::ReadFailure,
         .received = -1,
         .traced = {u"GetOverlappedResult == 0", deviceError, reinitialising},
         .initialized = true,
         .openings = 2,
         .openHandles = 1},
        {.name = "the read fails at once",
         .kind = Kind::ReadFailure,
         .synchronous = true,
         .received = -1,
         .traced = {u"ReadFile failed: 31", deviceError, reinitialising},
         .initialized = true,
         .openings = 2,
         .openHandles = 1},
        {.name = "the read fails and so does the reconnection",
         .kind = Kind::ReadFailure,
         .reconnectionFails = true,
         .received = -1,
         .traced = {deviceError, reinitialising},
         .initialized = false,
         .openings = 2,
         .openHandles = 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestPc pc;
        pc.SetTraceLevel(4);
        platform::host::ManagementEngine& engine = pc.machine.managementEngine;
        engine = test::AmtEngine();
        HeciFault readFault = test::Fault(c.kind);
        // The read fault is matched against the command being answered, so the exchanges Init
        // performs itself are not disturbed.
        readFault.command = 0x04000011;
        // synchronous makes ReadFile fail at once instead of through GetOverlappedResult; the
        // traced lines tell the two paths apart.
        readFault.synchronous = c.synchronous;
        engine.faults.push_back(readFault);
        if (c.reconnectionFails) {
            HeciFault connectFailure = test::Fault(Kind::ConnectFailure);
            connectFailure.client = kPthiClient;
            // opening = 2 limits the connect failure to the reconnection after the failed read, so
            // the first Init still succeeds.
            connectFailure.opening = 2;
            engine.faults.push_back(connectFailure);
        }
        ObservedHeci heci(kPthiClientGuid, true);
        EXPECT_TRUE(heci.Init());
        EXPECT_EQ(heci.SendMessage(kRequest, sizeof kRequest, 2000), 12);
        uint8_t answer[64] = {};
        EXPECT_EQ(heci.ReceiveMessage(answer, sizeof answer, 2000), c.received);
        for (std::u16string_view line : c.traced) {
            EXPECT_TRUE(pc.Traced(line)) << ToUtf8(line);
        }
        EXPECT_EQ(heci.initialized(), c.initialized);
        EXPECT_EQ(engine.activity.openings, c.openings);
        EXPECT_EQ(engine.activity.openHandles, c.openHandles);
        EXPECT_EQ(engine.activity.cancelled, c.cancelled);
        // No case may leave a request pending, whether the connection was kept, renewed or closed.
        EXPECT_EQ(engine.activity.pending, 0u);
    }
}

TEST_F(HeciWinTest, WriteTimeoutReinitialisesWithoutTheReadTrace) {
    HeciFault writeTimeout = test::Fault(Kind::WriteTimeout);
    writeTimeout.command = 0x04000011;
    // occurrence 1 makes only the first write of this command time out, so the later retry goes
    // through.
    writeTimeout.occurrence = 1;
    AddFault(writeTimeout);
    ObservedHeci heci(kPthiClientGuid, true);
    ASSERT_TRUE(heci.Init());
    // A write that times out returns 0, cancels the wedged write and reopens the device. It takes
    // its own path, because the read's reinitializing line must stay absent.
    EXPECT_EQ(heci.SendMessage(kRequest, sizeof kRequest, 2000), 0);
    EXPECT_TRUE(pc_.Traced(u"HECIWin::Err(7)  "));
    EXPECT_FALSE(pc_.Traced(u"ReceiveMessage failed, reinitializing..."));
    EXPECT_TRUE(heci.initialized());
    EXPECT_EQ(activity().openings, 2u);
    EXPECT_EQ(activity().cancelled, 1u);
    EXPECT_EQ(activity().closedPending, 0u);
    // The second time through, the request gets through.
    EXPECT_EQ(heci.SendMessage(kRequest, sizeof kRequest, 2000), 12);
}

TEST_F(HeciWinTest, FailedWriteDoesNotReinitialise) {
    ObservedHeci heci(kPthiClientGuid, true);
    // Without Init the handle is invalid, so the write fails with -1 and Err(11/6). A failed write
    // does not reopen the device.
    EXPECT_EQ(heci.SendMessage(kRequest, sizeof kRequest, 2000), -1);
    EXPECT_TRUE(pc_.Traced(u"HECIWin::Err(11/6)   (6): The handle is invalid.\r\n\n"));
    EXPECT_FALSE(heci.initialized());
    EXPECT_EQ(activity().openings, 0u);
}

}  // namespace
}  // namespace orbhelm
