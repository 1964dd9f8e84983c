/*
 * Feeds PTHI answers straight into the three answer decoders, with no transport, and checks the
 * status each returns and whether its payload stays value-initialised. Answers are built by
 * AnswerPthiRequest from the facts of test::AmtEngine, then edited in place with Put16 and Put32
 * at fixed offsets: the reserved field at 2, the command code at 4, the length field at 8 and the
 * status at 12. Table rows pair each edit with one expected result per command, so a single header
 * row covers all three decoders. When a recorded session from a real engine is present, its
 * answers are decoded and mutated the same way.
 */
#include "heci/pthi_answers.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "heci/pthi_answer_bytes.h"
#include "platform/host/machine/pthi_responder.h"
#include "support/management_engine.h"

namespace orbhelm {
namespace {

using test::Bytes;
using test::Get32;
using test::Put16;
using test::Put32;

// A command's decoder seen alike for all three: the result, and whether the payload was left
// as value-initialised.
struct Decoded {
    uint32_t status;
    // True when the payload equals a value-initialised Payload.
    bool payloadEmpty;
};

template <typename Payload>
Decoded Seen(const PthiAnswer<Payload>& answer) {
    return {ToCode(answer.status), answer.payload == Payload{}};
}

struct Command {
    const char* name;
    uint32_t code;
    // Each entry wraps its command's decoder in a lambda that returns Seen of the decoder's
    // result.
    std::function<Decoded(std::span<const uint8_t>)> decode;
};

// The order of these entries matches the order of each row's results array.
const Command kCommands[] = {
    {"code versions", pthi_request::kCodeVersions,
     [](std::span<const uint8_t> a) { return Seen(DecodeCodeVersionsAnswer(a)); }},
    {"provisioning state", pthi_request::kProvisioningState,
     [](std::span<const uint8_t> a) { return Seen(DecodeProvisioningStateAnswer(a)); }},
    {"setup audit record", pthi_request::kSetupAuditRecord,
     [](std::span<const uint8_t> a) { return Seen(DecodeSetupAuditRecordAnswer(a)); }},
};

// Copies the facts out of the engine's optional amt; value() throws if test::AmtEngine provides
// none.
platform::host::AmtFacts Facts() { return test::AmtEngine().amt.value(); }

Bytes AnswerOf(const platform::host::AmtFacts& facts, uint32_t code) {
    return platform::host::AnswerPthiRequest(facts, code);
}

// The checks all answers share, on each command's answer; a refused answer carries nothing.
TEST(PthiAnswers, HeaderChecksOfEveryCommand) {
    auto length = [](Bytes& a, int64_t delta) {
        Put32(a, 8, static_cast<uint32_t>(Get32(a, 8) + delta));
    };
    // Truncates the answer to size bytes and sets the length field to size - 12 so field and bytes
    // agree; for example, cut(a, 15) leaves a length of 3.
    auto cut = [](Bytes& a, size_t size) {
        a.resize(size);
        Put32(a, 8, static_cast<uint32_t>(size) - 12);
    };
    struct Row {
        const char* name;
        std::function<void(Bytes&, uint32_t code)> change;
        std::array<uint32_t, 3> results;  // code versions, provisioning state, audit record
    };
    // The rows show where the decoders differ. With header and status only, the provisioning-state
    // decoder returns 0x1000 while the others return 1. Only the code-versions decoder accepts an
    // extra trailing byte that the length field counts.
    const Row rows[] = {
        {"as built", [](Bytes&, uint32_t) {}, {0, 0, 0}},
        {"no bytes", [](Bytes& a, uint32_t) { a.clear(); }, {1, 1, 1}},
        {"header only", [&](Bytes& a, uint32_t) { cut(a, 12); }, {1, 1, 1}},
        {"one byte short of a status", [&](Bytes& a, uint32_t) { cut(a, 15); }, {1, 1, 1}},
        {"status only", [&](Bytes& a, uint32_t) { cut(a, 16); }, {1, 0x1000, 1}},
        {"short by one byte", [](Bytes& a, uint32_t) { a.pop_back(); }, {1, 1, 1}},
        {"short by one byte, length field to match",
         [&](Bytes& a, uint32_t) {
             a.pop_back();
             length(a, -1);
         },
         {1, 0x1000, 0x1000}},
        {"one byte more, length field to match",
         [&](Bytes& a, uint32_t) {
             a.push_back(0);
             length(a, 1);
         },
         {0, 0x1000, 0x1000}},
        {"length field one more", [&](Bytes& a, uint32_t) { length(a, 1); }, {1, 1, 1}},
        {"length field one less", [&](Bytes& a, uint32_t) { length(a, -1); }, {1, 1, 1}},
        // Plus the header's 12 bytes these come to the bytes' length modulo 2^32.
        {"length field 0xFFFFFFF4", [](Bytes& a, uint32_t) { Put32(a, 8, 0xFFFFFFF4); }, {1, 1, 1}},
        {"length field 0xFFFFFFFF", [](Bytes& a, uint32_t) { Put32(a, 8, 0xFFFFFFFF); }, {1, 1, 1}},
        {"the request's command code",
         [](Bytes& a, uint32_t code) { Put32(a, 4, code); },
         {1, 1, 1}},
        {"another command's answer",
         [](Bytes& a, uint32_t code) {
             // Puts in another command's code with the 0x00800000 response bit set, so the code is
             // well formed but belongs to a different answer.
             Put32(a, 4,
                   (code == pthi_request::kCodeVersions ? pthi_request::kSetupAuditRecord
                                                        : pthi_request::kCodeVersions) |
                       0x00800000);
         },
         {1, 1, 1}},
        {"response bit and the next command",
         [](Bytes& a, uint32_t code) { Put32(a, 4, (code + 1) | 0x00800000); },
         {1, 1, 1}},
        {"reserved 0x8000", [](Bytes& a, uint32_t) { Put16(a, 2, 0x8000); }, {1, 1, 1}},
        {"status 0x4000",
         [](Bytes& a, uint32_t) { Put32(a, 12, 0x4000); },
         {0x4000, 0x4000, 0x4000}},
        {"status 0xFFFFFFFF",
         [](Bytes& a, uint32_t) { Put32(a, 12, 0xFFFFFFFF); },
         {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
        // The engine's status is taken before the command code and the reserved field...
        {"status 0x4000 with the request's command code and reserved 1",
         [](Bytes& a, uint32_t code) {
             Put32(a, 12, 0x4000);
             Put32(a, 4, code);
             Put16(a, 2, 1);
         },
         {0x4000, 0x4000, 0x4000}},
        // ...but not from an answer whose length field disagrees with what arrived.
        {"status 0x4000, short by one byte",
         [](Bytes& a, uint32_t) {
             Put32(a, 12, 0x4000);
             a.pop_back();
         },
         {1, 1, 1}},
    };
    // A fresh answer is built for each row and command, so edits never add up across rows.
    platform::host::AmtFacts facts = Facts();
    for (const Row& row : rows) {
        for (size_t i = 0; i < std::size(kCommands); ++i) {
            const Command& command = kCommands[i];
            SCOPED_TRACE(std::string(row.name) + ", " + command.name);
            Bytes answer = AnswerOf(facts, command.code);
            row.change(answer, command.code);
            Decoded decoded = command.decode(answer);
            EXPECT_EQ(decoded.status, row.results[i]);
            // A failing status must leave the payload empty, and a success must fill it, so a 0
            // result also shows that the decoder wrote something.
            EXPECT_EQ(decoded.payloadEmpty, decoded.status != 0);
        }
    }
}

// Applies every mutation from pthi_answer_bytes.h to a copy of answer and checks the code-versions
// decoder alone. The entry count is read at offset 81 before any change.
void ExpectCodeVersionsMutations(const Bytes& answer) {
    uint32_t entries = Get32(answer, 81);
    for (const test::Mutation& mutation : test::CodeVersionsMutations()) {
        SCOPED_TRACE(mutation.name);
        Bytes changed = answer;
        mutation.change(changed, entries);
        PthiAnswer<CodeVersions> decoded = DecodeCodeVersionsAnswer(changed);
        EXPECT_EQ(ToCode(decoded.status), mutation.result);
        if (decoded.status == pthi_result::kSuccess) {
            // On success, the claimed entries must lie within the bytes; for example, a count of 3
            // needs at least 85 + 132 = 217.
            EXPECT_LE(85 + 44 * static_cast<size_t>(decoded.payload.count), changed.size());
        } else {
            EXPECT_EQ(decoded.payload, CodeVersions{});
        }
    }
}

TEST(PthiAnswers, CodeVersionsMutations) {
    ExpectCodeVersionsMutations(AnswerOf(Facts(), pthi_request::kCodeVersions));
}

// Every text of the block at its longest: 64 characters of BIOS version, 50 entries of 20
// description and 19 version characters. One entry more does not fit the block.
TEST(PthiAnswers, CodeVersionsAtTheirLongest) {
    platform::host::AmtFacts facts = Facts();
    facts.biosVersion = std::string(64, 'B');
    facts.codeVersions.assign(50, {std::string(20, 'D'), std::string(19, 'V')});
    Bytes answer = AnswerOf(facts, pthi_request::kCodeVersions);
    // 85 bytes before the entries plus 50 entries of 44 bytes make 2285 bytes.
    ASSERT_EQ(answer.size(), 85u + 50 * 44);

    PthiAnswer<CodeVersions> decoded = DecodeCodeVersionsAnswer(answer);
    ASSERT_EQ(decoded.status, pthi_result::kSuccess);
    EXPECT_EQ(std::string(decoded.payload.biosVersion.data()), facts.biosVersion);
    ASSERT_EQ(decoded.payload.count, 50u);
    for (const CodeVersionEntry& entry : decoded.payload.entries) {
        EXPECT_EQ(entry.descriptionLength, 20);
        EXPECT_EQ(std::string(entry.description.begin(), entry.description.end()),
                  std::string(20, 'D'));
        EXPECT_EQ(entry.versionLength, 19);
        EXPECT_EQ(std::string(entry.version.data()), std::string(19, 'V'));
    }

    // Repeating the last entry makes 51 entries, which the decoder refuses with kInternalError and
    // an empty payload.
    facts.codeVersions.push_back(facts.codeVersions.back());
    decoded = DecodeCodeVersionsAnswer(AnswerOf(facts, pthi_request::kCodeVersions));
    EXPECT_EQ(decoded.status, pthi_result::kInternalError);
    EXPECT_EQ(decoded.payload, CodeVersions{});
}

TEST(PthiAnswers, ProvisioningStatesAsTheyStand) {
    platform::host::AmtFacts facts = Facts();
    // Zero, 2 (the test engine's own state) and values with the top bit set must all pass through
    // unchanged, whatever their meaning.
    for (uint32_t state : {0u, 2u, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(state);
        facts.provisioningState = state;
        PthiAnswer<uint32_t> decoded =
            DecodeProvisioningStateAnswer(AnswerOf(facts, pthi_request::kProvisioningState));
        EXPECT_EQ(decoded.status, pthi_result::kSuccess);
        EXPECT_EQ(decoded.payload, state);
    }
}

TEST(PthiAnswers, SetupAuditRecords) {
    platform::host::AmtFacts facts = Facts();
    // Fills the fixed part with bytes counting down from 0xFF, so a shifted or misread field shows
    // up in the comparison.
    for (size_t i = 0; i < facts.auditRecordFixedPart.size(); ++i) {
        facts.auditRecordFixedPart[i] = static_cast<uint8_t>(0xFF - i);
    }
    struct Row {
        const char* name;
        std::string serverName;  // as built into the answer
        std::function<void(Bytes&)> change;
        uint32_t result;
    };
    // The name length sits at offset 171 and the name starts at 173. A name length that disagrees
    // with the length field gives 0x1000, and an answer cut inside the name length gives 1.
    const Row rows[] = {
        {"no name", "", [](Bytes&) {}, 0},
        {"a name of 255 bytes", std::string(255, 'n'), [](Bytes&) {}, 0},
        {"a name of 65,535 bytes", std::string(0xFFFF, 'n'), [](Bytes&) {}, 0},
        {"zeros and high bytes in the name kept", std::string("a\0b\xE9\xFF", 5), [](Bytes&) {}, 0},
        {"name length one less", "prov", [](Bytes& a) { Put16(a, 171, 3); }, 0x1000},
        {"name length 0xFFFF over four bytes", "prov", [](Bytes& a) { Put16(a, 171, 0xFFFF); },
         0x1000},
        {"cut after the name length's first byte", "",
         [](Bytes& a) {
             // 172 bytes keep only the first byte of the 16-bit name length at 171, and 160 makes
             // the length field agree with the cut.
             a.resize(172);
             Put32(a, 8, 160);
         },
         1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        facts.provisioningServer = row.serverName;
        Bytes answer = AnswerOf(facts, pthi_request::kSetupAuditRecord);
        row.change(answer);
        PthiAnswer<SetupAuditRecord> decoded = DecodeSetupAuditRecordAnswer(answer);
        EXPECT_EQ(ToCode(decoded.status), row.result);
        // Only a success is compared field by field; a refusal must leave the whole record at its
        // default.
        if (row.result == 0) {
            EXPECT_EQ(decoded.payload.fixedPart, facts.auditRecordFixedPart);
            EXPECT_EQ(decoded.payload.serverName, row.serverName);
        } else {
            EXPECT_EQ(decoded.payload, SetupAuditRecord{});
        }
    }
}

// The answers a real engine gave (shared/fixtures/pthi), each through its decoder.
TEST(PthiAnswers, RealAnswersAreAccepted) {
    std::optional<test::RecordedSession> session = test::LoadRecordedSession();
    if (!session) {
        GTEST_SKIP() << "no recorded session in " << ORBHELM_FIXTURES_DIR;
    }
    // The recording holds two exchanges, code versions and then provisioning state, as the command
    // code at offset 4 of each request confirms.
    ASSERT_EQ(session->exchanges.size(), 2u);
    const Bytes& codeVersions = session->exchanges[0].answer;
    const Bytes& provisioningState = session->exchanges[1].answer;
    ASSERT_EQ(Get32(session->exchanges[0].request, 4), pthi_request::kCodeVersions);
    ASSERT_EQ(Get32(session->exchanges[1].request, 4), pthi_request::kProvisioningState);

    PthiAnswer<CodeVersions> versions = DecodeCodeVersionsAnswer(codeVersions);
    EXPECT_EQ(versions.status, pthi_result::kSuccess);
    EXPECT_EQ(versions.payload.count, 10u);
    PthiAnswer<uint32_t> state = DecodeProvisioningStateAnswer(provisioningState);
    EXPECT_EQ(state.status, pthi_result::kSuccess);
    EXPECT_EQ(state.payload, 0u);
    // Each answer is refused by the other commands' decoders: the command code tells them apart.
    EXPECT_EQ(DecodeProvisioningStateAnswer(codeVersions).status, pthi_result::kInternalError);
    EXPECT_EQ(DecodeSetupAuditRecordAnswer(provisioningState).status, pthi_result::kInternalError);

    // The real answer also goes through every mutation, using its own entry count of 10.
    ExpectCodeVersionsMutations(codeVersions);
}

}  // namespace
}  // namespace orbhelm
