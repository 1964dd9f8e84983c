// PTHI answers for tests: numbers written into an answer, the changes of a code-versions
// answer and the result each gives, and the session recorded on a real PC.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/base64.h"
#include "common/text.h"
#include "heci/pthi_answers.h"

namespace orbhelm::test {

using Bytes = std::vector<uint8_t>;

// Writes the low 16 bits of value in little-endian order at offset and drops any higher bits. at()
// throws if either byte lies past the end, so a mutation cannot write outside the answer
// unnoticed.
inline void Put16(Bytes& bytes, size_t offset, uint32_t value) {
    bytes.at(offset) = static_cast<uint8_t>(value);
    bytes.at(offset + 1) = static_cast<uint8_t>(value >> 8);
}

// Builds the 32-bit little-endian write from two Put16 calls: the low half goes to offset and the
// high half to offset + 2.
inline void Put32(Bytes& bytes, size_t offset, uint32_t value) {
    Put16(bytes, offset, value);
    Put16(bytes, offset + 2, value >> 16);
}

// Reads four bytes in little-endian order; for example {0xCD, 0, 0, 0} gives 205, the length field
// of a three-entry code-versions answer.
inline uint32_t Get32(const Bytes& bytes, size_t offset) {
    return static_cast<uint32_t>(bytes.at(offset) | bytes.at(offset + 1) << 8 |
                                 bytes.at(offset + 2) << 16 | bytes.at(offset + 3) << 24);
}

// Changes of a code-versions answer of `entries` entries (count and length field consistent)
// and the result each gives.
struct Mutation {
    const char* name;
    // change edits the bytes in place. entries is the count read at offset 81 of the unchanged
    // answer, used by mutations that aim at the last entry.
    std::function<void(Bytes&, uint32_t entries)> change;
    // The code the decoder must return: 0 for success, 0x4000 where the engine's status passes
    // through, and 1 where the answer is refused.
    uint32_t result;
};

// Entries start at byte 85, just after the four-byte count at 81, and each takes 44 bytes, so
// Entry(0) is 85 and Entry(2) is 173.
inline size_t Entry(uint32_t i) { return 85 + 44 * static_cast<size_t>(i); }

inline std::vector<Mutation> CodeVersionsMutations() {
    // Shifts the length field at offset 8 by delta. The field counts the bytes after the 12-byte
    // header, so a 217-byte three-entry answer holds 205.
    auto length = [](Bytes& a, int64_t delta) {
        Put32(a, 8, static_cast<uint32_t>(Get32(a, 8) + delta));
    };
    // Each mutation keeps or breaks the agreement between the length field, the bytes present, the
    // entry count and each entry's lengths. The results record which breaks the decoder forgives,
    // such as an extra trailing byte that the length field counts.
    return {
        {"unchanged", [](Bytes&, uint32_t) {}, 0},
        {"length field one less", [&](Bytes& a, uint32_t) { length(a, -1); }, 1},
        {"length field one more", [&](Bytes& a, uint32_t) { length(a, 1); }, 1},
        {"length field 0xFFFFFFF4", [](Bytes& a, uint32_t) { Put32(a, 8, 0xFFFFFFF4); }, 1},
        {"last byte missing", [](Bytes& a, uint32_t) { a.pop_back(); }, 1},
        {"last byte missing, length field to match",
         [&](Bytes& a, uint32_t) {
             a.pop_back();
             length(a, -1);
         },
         1},
        {"one byte more, length field to match",
         [&](Bytes& a, uint32_t) {
             a.push_back(0);
             length(a, 1);
         },
         0},
        {"header only",
         [](Bytes& a, uint32_t) {
             // Only the 12-byte header is left, with a length field of 0, so size and field still
             // agree.
             a.resize(12);
             Put32(a, 8, 0);
         },
         1},
        {"15 bytes",
         [](Bytes& a, uint32_t) {
             // 15 bytes stop one byte short of the four-byte status at offset 12; the length field
             // of 3 matches the cut.
             a.resize(15);
             Put32(a, 8, 3);
         },
         1},
        {"status only",
         [](Bytes& a, uint32_t) {
             // Header and status remain with a length of 4, but there is no count.
             a.resize(16);
             Put32(a, 8, 4);
         },
         1},
        {"length field 72",
         [](Bytes& a, uint32_t) {
             // 84 bytes hold all of the count at 81 except its last byte.
             a.resize(84);
             Put32(a, 8, 72);
         },
         1},
        {"no entries, count 0",
         [](Bytes& a, uint32_t) {
             // 85 bytes end just after a count of 0, and the decoder accepts this as an answer
             // with no entries.
             a.resize(85);
             Put32(a, 8, 73);
             Put32(a, 81, 0);
         },
         0},
        {"command code without the response bit",
         [](Bytes& a, uint32_t) { Put32(a, 4, pthi_request::kCodeVersions); }, 1},
        {"another command's answer", [](Bytes& a, uint32_t) { Put32(a, 4, 0x04800011); }, 1},
        {"reserved 1", [](Bytes& a, uint32_t) { Put16(a, 2, 1); }, 1},
        {"reserved 0x0100", [](Bytes& a, uint32_t) { Put16(a, 2, 0x0100); }, 1},
        {"status 0x4000", [](Bytes& a, uint32_t) { Put32(a, 12, 0x4000); }, 0x4000},
        {"status 0x4000, command code without the response bit",
         [](Bytes& a, uint32_t) {
             // A non-zero status is reported even when the command code lacks the response bit.
             Put32(a, 12, 0x4000);
             Put32(a, 4, pthi_request::kCodeVersions);
         },
         0x4000},
        {"status 0x4000, length field one less",
         [&](Bytes& a, uint32_t) {
             // The same status with a length field one short gives 1, so the length check decides
             // before the status does.
             Put32(a, 12, 0x4000);
             length(a, -1);
         },
         1},
        {"count one more", [](Bytes& a, uint32_t n) { Put32(a, 81, n + 1); }, 1},
        {"count one less", [](Bytes& a, uint32_t n) { Put32(a, 81, n - 1); }, 1},
        {"count 11", [](Bytes& a, uint32_t) { Put32(a, 81, 11); }, 1},
        {"count 51", [](Bytes& a, uint32_t) { Put32(a, 81, 51); }, 1},
        {"count 0xFFFFFFFF", [](Bytes& a, uint32_t) { Put32(a, 81, 0xFFFFFFFF); }, 1},
        {"description length 20", [](Bytes& a, uint32_t) { Put16(a, Entry(0), 20); }, 0},
        {"description length 21", [](Bytes& a, uint32_t) { Put16(a, Entry(0), 21); }, 1},
        {"description length 0xFFFF", [](Bytes& a, uint32_t) { Put16(a, Entry(0), 0xFFFF); }, 1},
        {"last description length 21", [](Bytes& a, uint32_t n) { Put16(a, Entry(n - 1), 21); }, 1},
        {"version of 19 characters",
         [](Bytes& a, uint32_t) {
             // Writes 19 '9' characters from Entry(0)+24, puts the terminating zero at +43 (the
             // last byte of the 20-byte version field), then sets the version length at +22 to 19.
             std::fill_n(a.begin() + Entry(0) + 24, 19, '9');
             a[Entry(0) + 43] = 0;
             Put16(a, Entry(0) + 22, 19);
         },
         0},
        {"version of 20 characters, without its zero",
         [](Bytes& a, uint32_t) {
             // All 20 bytes of the field are characters and none is a zero, which is refused even
             // though the length says 20.
             std::fill_n(a.begin() + Entry(0) + 24, 20, '9');
             Put16(a, Entry(0) + 22, 20);
         },
         1},
        {"version length 21", [](Bytes& a, uint32_t) { Put16(a, Entry(0) + 22, 21); }, 1},
        {"version length 0xFFFF", [](Bytes& a, uint32_t) { Put16(a, Entry(0) + 22, 0xFFFF); }, 1},
        {"last version length 0xFFFF",
         [](Bytes& a, uint32_t n) { Put16(a, Entry(n - 1) + 22, 0xFFFF); }, 1},
        {"version length one short of the text",
         [](Bytes& a, uint32_t) {
             // Sets the version length one below its current value, taken from the low byte only,
             // so the length stops short of the text.
             Put16(a, Entry(0) + 22, static_cast<uint32_t>(a[Entry(0) + 22] - 1));
         },
         1},
        {"version text ends early",
         [](Bytes& a, uint32_t) {
             // Sets the version length one above the text, so the claimed length runs past the
             // text's zero.
             Put16(a, Entry(0) + 22, static_cast<uint32_t>(a[Entry(0) + 22] + 1));
         },
         1},
    };
}

// The session recorded on a real PC through the Linux driver (shared/fixtures/pthi): the
// client's maximum message length and each request with its answer.
struct RecordedSession {
    struct Exchange {
        // The request bytes exactly as written to the driver.
        Bytes request;
        // The bytes of the Read event that followed the request.
        Bytes answer;
    };

    // The value from the ioctl event's output; it stays 0 when the recording has no such event.
    uint32_t maxMessageLength = 0;
    std::vector<Exchange> exchanges;
};

inline Bytes FromBase64(const std::string& text) {
    Bytes bytes;
    // A decoding failure is recorded as a test failure through EXPECT_EQ, yet whatever bytes were
    // decoded are still returned.
    EXPECT_EQ(Base64Decode(WidenAnsi(text), bytes), error::kSuccess) << text;
    return bytes;
}

// Nothing when the shared fixtures are absent.
inline std::optional<RecordedSession> LoadRecordedSession() {
    // The recording lives under the shared fixtures directory at pthi/recorded-session.json.
    std::filesystem::path file =
        std::filesystem::path(ORBHELM_FIXTURES_DIR) / "pthi" / "recorded-session.json";
    if (!std::filesystem::exists(file)) {
        return std::nullopt;
    }
    RecordedSession session;
    // The whole file is parsed at once; malformed JSON makes nlohmann::json throw instead of
    // returning nothing.
    nlohmann::json json = nlohmann::json::parse(std::ifstream(file));
    // Only the first USB device's events are read, in order, and that order pairs each Read with
    // the Write before it.
    for (const nlohmann::json& event : json["UsbDevices"][0]["Events"]) {
        std::string id = event["Id"];
        if (id.starts_with("Ioctl:Request=0xc0104801")) {
            // The first four bytes of the ioctl's DataOut, read little-endian, are the client's
            // maximum message length. A later event of the same kind overwrites an earlier one.
            session.maxMessageLength = Get32(FromBase64(event["DataOut"]), 0);
        } else if (id.starts_with("Write:Data=")) {
            // The request is the Base64 text after the 11 characters of "Write:Data=", up to the
            // first comma. With no comma, npos - 11 makes substr take the rest of the Id.
            session.exchanges.push_back({FromBase64(id.substr(11, id.find(',') - 11)), {}});
        } else if (id.starts_with("Read:") && !session.exchanges.empty()) {
            // A Read before any Write is dropped, and a second Read for one request replaces the
            // first answer.
            session.exchanges.back().answer = FromBase64(event["Data"]);
        }
    }
    return session;
}

}  // namespace orbhelm::test
