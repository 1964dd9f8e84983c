/*
 * Runs PTHIClient end to end over the simulated engine of test::TestPc. Init connects, then
 * GetCodeVersions, GetProvisioningState and GetAMTSetupAuditRecord each send one request and
 * decode its answer. Faults on the engine, matched by command code, replace or spoil single
 * answers. RawAnswer makes the engine return given bytes, so the mutations of pthi_answer_bytes.h
 * and a real recorded session can be replayed through the whole client. Besides each command's
 * result, the tests check the requests written, that refused answers leave outputs at their
 * defaults, and that the client is still connected afterwards.
 */
#include "heci/pthi_client.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "heci/pthi_answer_bytes.h"
#include "platform/host/machine/pthi_responder.h"
#include "support/management_engine.h"
#include "support/test_pc.h"

namespace orbhelm {
namespace {

using platform::host::CodeVersionFact;
using platform::host::HeciFault;
using Kind = HeciFault::Kind;
using test::Bytes;
using test::Get32;
using test::Put16;
using test::Put32;

constexpr uint32_t kCodeVersions = pthi_request::kCodeVersions;
constexpr uint32_t kProvisioningState = pthi_request::kProvisioningState;
constexpr uint32_t kSetupAuditRecord = pthi_request::kSetupAuditRecord;

// Makes a string of length characters, capped at field.size() so a length larger than the field
// cannot read past it.
std::string Text(const auto& field, size_t length) {
    return std::string(field.data(), std::min(length, field.size()));
}

// Creates a fault of the given kind on the exchange of command. value is what the fault writes,
// such as a status, a length or an entry count.
HeciFault FaultOn(Kind kind, uint32_t command, uint32_t value = 0) {
    HeciFault fault = test::Fault(kind);
    fault.command = command;
    fault.value = value;
    return fault;
}

// Makes the engine answer command with exactly these bytes.
HeciFault RawAnswer(uint32_t command, Bytes answer) {
    HeciFault fault = FaultOn(Kind::RawAnswer, command);
    fault.answer = std::move(answer);
    return fault;
}

class PthiClientTest : public ::testing::Test {
protected:
    PthiClientTest() { pc_.machine.managementEngine = test::AmtEngine(); }

    platform::host::ManagementEngine& engine() { return pc_.machine.managementEngine; }

    test::TestPc pc_;
};

TEST_F(PthiClientTest, ReadsTheFirmwareFacts) {
    PTHIClient client(true);
    ASSERT_TRUE(client.Init());
    CodeVersions versions;
    ASSERT_EQ(client.GetCodeVersions(&versions), pthi_result::kSuccess);
    EXPECT_EQ(std::string(versions.biosVersion.data()), "7LETC1WW (2.21 )");
    ASSERT_EQ(versions.count, 3u);
    // The description carries no terminating zero, so Text takes descriptionLength characters; the
    // version is a zero-terminated string that also has its own length.
    EXPECT_EQ(Text(versions.entries[1].description, versions.entries[1].descriptionLength), "AMT");
    EXPECT_EQ(std::string(versions.entries[1].version.data()), "6.0.30.1203");
    EXPECT_EQ(versions.entries[1].versionLength, 11);
    // Entries past count stay zeroed: the test engine has 3 entries, so entries[3] has no
    // description.
    EXPECT_EQ(versions.entries[3].descriptionLength, 0);

    // state starts at 7, so a call that left it untouched could not pass as 2.
    uint32_t state = 7;
    EXPECT_EQ(client.GetProvisioningState(&state), pthi_result::kSuccess);
    EXPECT_EQ(state, 2u);

    SetupAuditRecord record;
    ASSERT_EQ(client.GetAMTSetupAuditRecord(&record), pthi_result::kSuccess);
    EXPECT_EQ(record.fixedPart[0], 0x5A);
    EXPECT_EQ(record.fixedPart[154], 0xA5);
    EXPECT_EQ(record.serverName, "prov.example.com");
    SetupAuditRecord copy = record;  // a value: the name goes with it
    EXPECT_EQ(copy.serverName, record.serverName);

    // Each request was the fixed 12-byte header of its command.
    const auto& sent = engine().activity.messages;
    // One request per call, in call order, so sent[1] is the provisioning-state request.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1], (Bytes{1, 1, 0, 0, 0x11, 0, 0, 4, 0, 0, 0, 0}));
}

TEST_F(PthiClientTest, AuditRecordWithoutServerName) {
    // With the engine's server name empty, the answer carries a name of length zero.
    engine().amt->provisioningServer.clear();
    PTHIClient client(false);
    ASSERT_TRUE(client.Init());
    SetupAuditRecord record;
    // A stale name must be overwritten when the answer carries none.
    record.serverName = "left over";
    EXPECT_EQ(client.GetAMTSetupAuditRecord(&record), pthi_result::kSuccess);
    EXPECT_TRUE(record.serverName.empty());
}

TEST_F(PthiClientTest, MissingOutputLocation) {
    PTHIClient client(false);
    ASSERT_TRUE(client.Init());
    // A null output pointer is refused with kNoOutput before any request is written.
    EXPECT_EQ(client.GetCodeVersions(nullptr), pthi_result::kNoOutput);
    EXPECT_EQ(client.GetProvisioningState(nullptr), pthi_result::kNoOutput);
    EXPECT_EQ(client.GetAMTSetupAuditRecord(nullptr), pthi_result::kNoOutput);
    EXPECT_TRUE(engine().activity.messages.empty());
}

TEST_F(PthiClientTest, SmallClientMessagesStillGetTheWholeReceiveBuffer) {
    // clients[1] is the client PTHIClient connects to, as GetBufferSize in the next test shows.
    // Its 64-byte limit still does not cut the 217-byte code-versions answer.
    engine().clients[1].maxMessageLength = 64;
    PTHIClient client(false);
    ASSERT_TRUE(client.Init());
    CodeVersions versions;
    EXPECT_EQ(client.GetCodeVersions(&versions), pthi_result::kSuccess);
    EXPECT_EQ(versions.count, 3u);
}

// A client may claim messages of up to 2 GiB; the receive buffer stays at 64 KiB, and a longer
// answer fails the read (122), which the command reports as its internal error.
TEST_F(PthiClientTest, TheReceiveBufferIsAtMost64KiB) {
    engine().clients[1].maxMessageLength = 0x7FFFFFFF;
    // Builds a provisioning-state answer of size bytes whose response bit and length field agree
    // with the bytes and whose status is 0x4000.
    auto answerOf = [](size_t size) {
        Bytes answer(size);
        answer[0] = answer[1] = 1;
        Put32(answer, 4, kProvisioningState | 0x00800000);
        Put32(answer, 8, static_cast<uint32_t>(size - 12));
        Put32(answer, 12, 0x4000);  // an engine status: the answer was read whole
        return answer;
    };
    PTHIClient client(false);
    ASSERT_TRUE(client.Init());
    EXPECT_EQ(client.GetBufferSize(), 0x7FFFFFFFu);
    uint32_t state = 0;
    // An answer of exactly 64 KiB is read whole, so the decoder sees the 0x4000 status.
    engine().faults = {RawAnswer(kProvisioningState, answerOf(64 * 1024))};
    EXPECT_EQ(client.GetProvisioningState(&state), PthiStatus{0x4000});
    engine().faults = {RawAnswer(kProvisioningState, answerOf(64 * 1024 + 1))};
    EXPECT_EQ(client.GetProvisioningState(&state), pthi_result::kInternalError);
}

// Faults of the exchange, as a machine folder states them, and the result of each command.
TEST_F(PthiClientTest, FaultyExchanges) {
    // Builds one fault per command, each with the same kind and value, in the order of the results
    // arrays.
    auto every = [](Kind kind, uint32_t value = 0) {
        return std::array{FaultOn(kind, kCodeVersions, value),
                          FaultOn(kind, kProvisioningState, value),
                          FaultOn(kind, kSetupAuditRecord, value)};
    };
    struct Row {
        const char* name;
        std::array<HeciFault, 3> faults;
        std::array<uint32_t, 3> results;
    };
    // A 24-byte provisioning-state answer whose length field of 12 agrees with its bytes; the
    // decoder reports 0x1000 for it.
    Bytes provisioningLength12 = {1, 1, 0, 0, 0x11, 0, 0x80, 4, 12, 0, 0, 0,
                                  0, 0, 0, 0, 2,    0, 0,    0, 0,  0, 0, 0};
    const Row rows[] = {
        {"answer without the response bit", every(Kind::CommandCode, 0x0400001A), {1, 1, 1}},
        {"reserved field set", every(Kind::ReservedField, 1), {1, 1, 1}},
        {"engine status 0x4000", every(Kind::StatusField, 0x4000), {0x4000, 0x4000, 0x4000}},
        {"length field 12, bytes as before", every(Kind::LengthField, 12), {1, 1, 1}},
        {"answer never comes", every(Kind::ReadTimeout), {1, 1, 1}},
        {"read fails", every(Kind::ReadFailure), {1, 1, 1}},
        {"request never written", every(Kind::WriteTimeout), {1, 1, 1}},
        {"empty answer", every(Kind::EmptyAnswer), {1, 1, 1}},
        {"entry count 4 of 3, length field 12 for the state",
         {FaultOn(Kind::CodeVersionsCount, kCodeVersions, 4),
          RawAnswer(kProvisioningState, provisioningLength12),
          FaultOn(Kind::LengthField, kSetupAuditRecord, 160)},
         {1, 0x1000, 1}},
    };
    // Each row gets a fresh TestPc, so faults left unused by one row cannot fire in the next.
    for (const Row& row : rows) {
        test::TestPc pc;
        pc.machine.managementEngine = test::AmtEngine();
        pc.machine.managementEngine.faults.assign(row.faults.begin(), row.faults.end());
        PTHIClient client(false);
        EXPECT_TRUE(client.Init()) << row.name;
        CodeVersions versions;
        uint32_t state = 0;
        SetupAuditRecord record;
        EXPECT_EQ(ToCode(client.GetCodeVersions(&versions)), row.results[0]) << row.name;
        EXPECT_EQ(ToCode(client.GetProvisioningState(&state)), row.results[1]) << row.name;
        EXPECT_EQ(ToCode(client.GetAMTSetupAuditRecord(&record)), row.results[2]) << row.name;
        EXPECT_EQ(versions.count, 0u) << row.name;  // nothing taken from a refused answer
        EXPECT_TRUE(record.serverName.empty()) << row.name;
        // Every failure was survived: the client is connected at the end.
        EXPECT_GT(client.GetBufferSize(), 0u) << row.name;
        EXPECT_EQ(pc.machine.managementEngine.activity.pending, 0u) << row.name;
        EXPECT_EQ(pc.machine.managementEngine.activity.closedPending, 0u) << row.name;
    }
}

TEST_F(PthiClientTest, AuditRecordAnswers) {
    // The audit record built from the engine's facts is 189 bytes: 173 up to the name plus the 16
    // characters of the server name.
    Bytes answer = platform::host::AnswerPthiRequest(*engine().amt, kSetupAuditRecord);
    ASSERT_EQ(answer.size(), 173u + 16u);
    struct Case {
        const char* name;
        std::function<void(Bytes&)> change;
        uint32_t result;
    };
    const Case cases[] = {
        {"as built", [](Bytes&) {}, 0},
        {"name one longer than the bytes, length field to match",
         [](Bytes& a) {
             // A name length of 17 with a length field of 178 claims 190 bytes, one more than
             // actually arrive, which gives 1.
             Put16(a, 171, 17);
             Put32(a, 8, 161 + 17);
         },
         1},
        {"name length disagrees with the length field", [](Bytes& a) { Put16(a, 171, 15); },
         0x1000},
        {"cut before the name length",
         [](Bytes& a) {
             a.resize(172);
             Put32(a, 8, 160);
         },
         1},
    };
    for (const Case& c : cases) {
        Bytes changed = answer;
        c.change(changed);
        // Each case installs its bytes as the audit record's answer before a new client connects.
        engine().faults = {RawAnswer(kSetupAuditRecord, changed)};
        PTHIClient client(false);
        EXPECT_TRUE(client.Init()) << c.name;
        SetupAuditRecord record;
        EXPECT_EQ(ToCode(client.GetAMTSetupAuditRecord(&record)), c.result) << c.name;
    }
}

// Runs every mutation of `answer` through PTHIClient; `entries` is its entry count.
void ExpectMutationResults(const Bytes& answer, uint32_t maxMessageLength) {
    // The entry count is read at offset 81 before any mutation, for the mutations that aim at the
    // last entry.
    uint32_t entries = Get32(answer, 81);
    for (const test::Mutation& mutation : test::CodeVersionsMutations()) {
        Bytes changed = answer;
        mutation.change(changed, entries);
        // A fresh machine for each mutation, with the client's message length set, so only the one
        // raw answer is in play.
        test::TestPc pc;
        pc.machine.managementEngine = test::AmtEngine();
        pc.machine.managementEngine.clients[1].maxMessageLength = maxMessageLength;
        pc.machine.managementEngine.faults = {RawAnswer(kCodeVersions, changed)};
        PTHIClient client(false);
        EXPECT_TRUE(client.Init()) << mutation.name;
        CodeVersions versions;
        EXPECT_EQ(ToCode(client.GetCodeVersions(&versions)), mutation.result) << mutation.name;
    }
}

TEST(PthiCodeVersions, MutationsOfAThreeEntryAnswer) {
    platform::host::AmtFacts facts = test::AmtEngine().amt.value();
    Bytes answer = platform::host::AnswerPthiRequest(facts, kCodeVersions);
    // 3 entries give 73 + 132 = 205 in the length field; 5120 matches the test engine's client
    // message length.
    ASSERT_EQ(Get32(answer, 8), 73u + 3 * 44);
    ExpectMutationResults(answer, 5120);
}

TEST(PthiCodeVersions, FiftyEntriesFitFiftyOneDoNot) {
    for (uint32_t count : {50u, 51u}) {
        test::TestPc pc;
        pc.machine.managementEngine = test::AmtEngine();
        // Every entry is a short "AMT" / "6.0" pair, so only the count decides whether the answer
        // fits.
        pc.machine.managementEngine.amt->codeVersions.assign(count, CodeVersionFact{"AMT", "6.0"});
        PTHIClient client(false);
        EXPECT_TRUE(client.Init()) << count;
        CodeVersions versions;
        EXPECT_EQ(ToCode(client.GetCodeVersions(&versions)), count == 50 ? 0u : 1u) << count;
        EXPECT_EQ(versions.count, count == 50 ? 50u : 0u);
    }
}

// The session recorded on a real PC through the Linux driver (shared/fixtures/pthi).
class RecordedSession : public ::testing::Test {
protected:
    // GTEST_SKIP in SetUp also skips the test body. The ASSERT stops a recording that does not
    // hold exactly two exchanges.
    void SetUp() override {
        std::optional<test::RecordedSession> session = test::LoadRecordedSession();
        if (!session) {
            GTEST_SKIP() << "no recorded session in " << ORBHELM_FIXTURES_DIR;
        }
        maxMessageLength_ = session->maxMessageLength;
        exchanges_ = std::move(session->exchanges);
        ASSERT_EQ(exchanges_.size(), 2u);
    }

    uint32_t maxMessageLength_ = 0;
    std::vector<test::RecordedSession::Exchange> exchanges_;
};

TEST_F(RecordedSession, ReplaysThroughTheClient) {
    test::TestPc pc;
    pc.machine.managementEngine = test::AmtEngine();
    // The client gets the recorded maximum message length, which the test expects to be 5120.
    pc.machine.managementEngine.clients[1].maxMessageLength = maxMessageLength_;
    for (const test::RecordedSession::Exchange& exchange : exchanges_) {
        uint32_t command = Get32(exchange.request, 4);
        // Each recorded answer is queued as the raw answer to the command code at offset 4 of its
        // request.
        pc.machine.managementEngine.faults.push_back(RawAnswer(command, exchange.answer));
    }
    PTHIClient client(false);
    ASSERT_TRUE(client.Init());
    EXPECT_EQ(client.GetBufferSize(), 5120u);
    CodeVersions versions;
    ASSERT_EQ(client.GetCodeVersions(&versions), pthi_result::kSuccess);
    uint32_t state = 7;
    ASSERT_EQ(client.GetProvisioningState(&state), pthi_result::kSuccess);
    EXPECT_EQ(state, 0u);

    // The requests are byte for byte those the real driver carried.
    const auto& sent = pc.machine.managementEngine.activity.messages;
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], exchanges_[0].request);
    EXPECT_EQ(sent[1], exchanges_[1].request);

    EXPECT_EQ(std::string(versions.biosVersion.data()), "N1EETA2W (1.75 )");
    ASSERT_EQ(versions.count, 10u);
    const std::pair<const char*, const char*> expected[] = {
        {"Flash", "11.8.93"},
        {"Netstack", "11.8.93"},
        {"AMTApps", "11.8.93"},
        {"AMT", "11.8.93"},
        {"Sku", "8"},
        {"VendorID", "8086"},
        {"Build Number", "4323"},
        {"Recovery Version", "11.8.93"},
        {"Recovery Build Num", "4323"},
        {"Legacy Mode", "False"},
    };
    for (uint32_t i = 0; i < 10; ++i) {
        const CodeVersionEntry& entry = versions.entries[i];
        EXPECT_EQ(Text(entry.description, entry.descriptionLength), expected[i].first) << i;
        EXPECT_EQ(std::string(entry.version.data()), expected[i].second) << i;
        // versionLength must equal the text's length without its terminating zero.
        EXPECT_EQ(entry.versionLength, std::strlen(expected[i].second)) << i;
    }
    // Ten entries are filled, and the eleventh stays zeroed.
    EXPECT_EQ(versions.entries[10].descriptionLength, 0);
}

TEST_F(RecordedSession, MutationsOfTheRecordedAnswer) {
    // 525 bytes equal 85 + 10 × 44, so the recorded answer holds ten entries with no bytes to
    // spare.
    ASSERT_EQ(exchanges_[0].answer.size(), 525u);
    ExpectMutationResults(exchanges_[0].answer, maxMessageLength_);
}

}  // namespace
}  // namespace orbhelm
