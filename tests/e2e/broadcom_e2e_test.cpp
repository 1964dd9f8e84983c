// DISCOVERY on the Broadcom sample machines: the inventory row, the DASH pass's trace, and the
// machine folder after the run, which holds exactly what the program wrote to the PC.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "common/bytes.h"
#include "common/crc32.h"
#include "common/text.h"
#include "e2e/program_run.h"

namespace orbhelm::test {
namespace {

// Returns the row element of the single posted event. A count other than one is recorded as a
// failure, and an empty outbox yields an empty string. Otherwise the text runs from "<row "
// through the closing "/>", which is why 2 is added.
std::u16string Row(const MachineCopy& machine) {
    std::vector<nlohmann::json> events = ReadOutbox(machine, "events");
    EXPECT_EQ(events.size(), 1u);
    if (events.empty()) {
        return {};
    }
    std::u16string body = FromUtf8(events[0]["body"].get<std::string>());
    size_t start = body.find(u"<row ");
    return body.substr(start, body.find(u"/>", start) + 2 - start);
}

// Hexadecimal bytes as bmapi.json holds them: "01 a0 ff".
std::vector<uint8_t> HexOf(const std::string& text) {
    // Takes two hex digits every three characters. The i + 1 bound still reads a final pair that
    // has no trailing space: "01 a0 ff" (8 characters) reads at 0, 3 and 6 and gives 0x01, 0xa0,
    // 0xff.
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 3) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// The same, without the trailing 0xFF bytes that the configuration length fills in.
std::string HexText(std::vector<uint8_t> bytes) {
    // Trims trailing 0xFF bytes: {0x01, 0xFF, 0xFF} becomes "01", and an all-0xFF buffer becomes
    // an empty string.
    while (!bytes.empty() && bytes.back() == 0xFF) {
        bytes.pop_back();
    }
    std::string text;
    for (uint8_t byte : bytes) {
        static const char kDigits[] = "0123456789abcdef";
        text += text.empty() ? "" : " ";
        // High nibble first, then low, in lowercase: 0xA0 becomes "a0". Every byte after the first
        // is preceded by one space.
        text += {kDigits[byte >> 4], kDigits[byte & 15]};
    }
    return text;
}

// Keeps only the DASH pass's lines, in trace order, so the comparison ignores everything else the
// run traced.
std::vector<std::u16string> DashPassTrace(const ProgramRun& run) {
    std::vector<std::u16string> lines;
    for (const std::u16string& text : run.trace) {
        if (text.starts_with(u"DetectBroadcomDash(): ")) {
            lines.push_back(text);
        }
    }
    return lines;
}

// The trace of a run whose driver is loaded: start, driver state, version, then the settings read.
const std::vector<std::u16string> kLoaded = {
    u"DetectBroadcomDash(): Initialize ok", u"DetectBroadcomDash(): driver is loaded.",
    u"DetectBroadcomDash(): driver version: 12.4.14.3", u"DetectBroadcomDash(): settings readed"};

// Each sample folder is copied and run in DISCOVERY mode, and both the posted row and the DASH
// pass's lines must match. broadcom-library-absent expects no DASH lines at all. Every machine
// except broadcom-dash must leave its folder unchanged.
TEST(BroadcomEndToEnd, SampleMachines) {
    struct Case {
        std::string machine;
        std::u16string row;
        std::vector<std::u16string> trace;
    };
    const Case cases[] = {
        {"broadcom-dash",
         u"<row c0=\"A7E3C2D1-5B6F-11DE-8C4A-0024811F3A9B\" c1=\"1\" c2=\"0\" c3=\"0\" c4=\"0\" "
         u"c5=\"0\" c6=\"\" c7=\"0\" c8=\"\" c9=\"1\" c10=\"1\" c11=\"1\" c12=\"DASH 12.4.14A\" "
         u"c13=\"1\" c14=\"12.4.14.3\" />",
         kLoaded},
        {"broadcom-dash-no-driver",
         u"<row c0=\"A7E3C2D1-5B6F-11DE-8C4A-0024811F3A9C\" c1=\"0\" c2=\"0\" c3=\"0\" c4=\"0\" "
         u"c5=\"0\" c6=\"\" c7=\"0\" c8=\"\" c9=\"1\" c10=\"0\" c11=\"0\" c12=\"\" c13=\"0\" "
         u"c14=\"\" />",
         {u"DetectBroadcomDash(): Initialize ok", u"DetectBroadcomDash(): driver is not loaded.",
          u"DetectBroadcomDash(): driver version: 12.4.14.3",
          u"DetectBroadcomDash(): settings readed"}},
        {"broadcom-dash-intel-asf",
         u"<row c0=\"44454C4C-3700-1037-8051-B4C04F4B3332\" c1=\"0\" c2=\"0\" c3=\"0\" c4=\"0\" "
         u"c5=\"0\" c6=\"\" c7=\"0\" c8=\"\" c9=\"1\" c10=\"1\" c11=\"0\" c12=\"\" c13=\"1\" "
         u"c14=\"12.4.14.3\" />",
         kLoaded},
        {"broadcom-dash-emulation",
         u"<row c0=\"5F0B8E34-2C71-4D9A-B6E5-19C3A7D24F60\" c1=\"0\" c2=\"0\" c3=\"0\" c4=\"0\" "
         u"c5=\"0\" c6=\"\" c7=\"0\" c8=\"\" c9=\"1\" c10=\"0\" c11=\"0\" c12=\"\" c13=\"0\" "
         u"c14=\"\" />",
         {u"DetectBroadcomDash(): Initialize ok", u"DetectBroadcomDash(): driver is not loaded.",
          u"DetectBroadcomDash(): driver version: 0.0.0.0",
          u"DetectBroadcomDash(): settings readed"}},
        {"broadcom-dash-scrambled",
         u"<row c0=\"A7E3C2D1-5B6F-11DE-8C4A-0024811F3AA0\" c1=\"0\" c2=\"0\" c3=\"0\" c4=\"0\" "
         u"c5=\"0\" c6=\"\" c7=\"0\" c8=\"\" c9=\"1\" c10=\"1\" c11=\"0\" c12=\"\" c13=\"1\" "
         u"c14=\"12.4.14.3\" />",
         kLoaded},
        {"broadcom-library-absent",
         u"<row c0=\"A7E3C2D1-5B6F-11DE-8C4A-0024811F3AA1\" c1=\"0\" c2=\"0\" c3=\"0\" c4=\"0\" "
         u"c5=\"0\" c6=\"\" c7=\"0\" c8=\"\" c9=\"0\" c10=\"0\" c11=\"0\" c12=\"\" c13=\"0\" "
         u"c14=\"\" />",
         {}},
    };
    for (const Case& c : cases) {
        MachineCopy machine(c.machine);
        std::map<std::string, std::string> before = FolderContent(machine.path());
        ProgramRun run = RunProgram(machine, {"/MODE=DISCOVERY"});
        EXPECT_EQ(run.exitCode, 0) << c.machine;
        EXPECT_EQ(Row(machine), c.row) << c.machine;
        EXPECT_EQ(DashPassTrace(run), c.trace) << c.machine;
        // broadcom-dash is skipped here because its run writes the configuration back, as the next
        // test checks.
        if (c.machine != "broadcom-dash") {
            EXPECT_EQ(FolderContent(machine.path()), before) << c.machine;
        }
    }
}

// The administrator account was left offline: the read brings it online on the adapter at
// once. The configuration written back differs from the one read in that record alone: its
// header (flags 4, the new checksum) and its flags field (1).
TEST(BroadcomEndToEnd, TheOfflineAdministratorIsWrittenBack) {
    MachineCopy machine("broadcom-dash");
    std::map<std::string, std::string> before = FolderContent(machine.path());
    nlohmann::ordered_json original = nlohmann::ordered_json::parse(before["bmapi.json"]);
    ProgramRun run = RunProgram(machine, {"/MODE=DISCOVERY"});
    for (const char16_t* line :
         {u"Broadcom Dash helper FindAdminAccount - counts is 2",
          u"Broadcom Dash helper FindAdminAccount - account is Administrator , leave the function",
          u"Broadcom Dash helper readed - loaded Admin account is offline",
          u"BBroadcom Dash helper readed - SetConfig  is OK"}) {
        EXPECT_TRUE(run.Traced(line)) << ToUtf8(line);
    }

    // The configuration as it stood before the run, read from bmapi.json's hex text.
    std::vector<uint8_t> config = HexOf(original["adapters"][0]["config"].get<std::string>());
    size_t record = 0;
    // Steps from record to record until one whose first byte is 64. Each header is 16 bytes, and
    // its word at +4 is added to reach the next record.
    while (config[record] != 64) {
        record += 16 + ByteReader(config).U32Le(record + 4);
    }
    ByteWriter writer(config);
    writer.U8(record + 1, 4);
    writer.U32Le(record + 16 + 2, 1);  // tag 1, length 4, then the flags
    // The checksum at header +12 is a CRC-32 over the number of bytes given at +8, starting just
    // after the header. It is computed after the flags change, so it covers the new value.
    uint32_t length = ByteReader(config).U32Le(record + 8);
    writer.U32Le(record + 12, Crc32(ByteReader(config).Span(record + 16, length)));
    nlohmann::ordered_json expected = original;
    // Stored through HexText so the trailing 0xFF bytes are dropped, as bmapi.json holds them.
    expected["adapters"][0]["config"] = HexText(config);

    std::map<std::string, std::string> after = FolderContent(machine.path());
    // bmapi.json must equal the expected configuration exactly, and every other file must be as it
    // was before the run.
    EXPECT_EQ(nlohmann::ordered_json::parse(after["bmapi.json"]), expected);
    after.erase("bmapi.json");
    before.erase("bmapi.json");
    EXPECT_EQ(after, before);

    // The next run finds the administrator online and writes nothing.
    before = FolderContent(machine.path());
    run = RunProgram(machine, {"/MODE=DISCOVERY"});
    EXPECT_FALSE(run.Traced(u"Broadcom Dash helper readed - loaded Admin account is offline"));
    EXPECT_EQ(FolderContent(machine.path()), before);
}

// Three setups: a scrambled record is read back with its flags and ASF comes out false; an
// emulation image is used only while its folder's security record stays in place; and an absent
// library is started in its 32-bit form without any version line.
TEST(BroadcomEndToEnd, ScrambledRecordAndTheEmulationFile) {
    ProgramRun run = RunProgram(MachineCopy("broadcom-dash-scrambled"), {"/MODE=DISCOVERY"});
    EXPECT_TRUE(run.Traced(u"BMCfgHelper::IsAsfEnabled(): mMangementRec=0xFF0000A2, mPetRec=0x3"));
    EXPECT_TRUE(run.Traced(u"BMCfgHelper::IsAsfEnabled(): return false"));

    run = RunProgram(MachineCopy("broadcom-dash-emulation"), {"/MODE=DISCOVERY"});
    EXPECT_TRUE(run.Traced(u"Broadcom Dash helper read from emulation"));
    EXPECT_TRUE(run.Traced(u"adapter_handle is NULL"));

    // Without its locked folder the image is not used.
    MachineCopy open("broadcom-dash-emulation");
    // Without drive-security.json, the emulation path is treated as changeable by other accounts,
    // as the trace at 610 states.
    std::filesystem::remove(open.path() / "drive-security.json");
    run = RunProgram(open, {"/MODE=DISCOVERY"});
    EXPECT_TRUE(
        run.Traced(u"Broadcom Dash helper - the emulation file C:\\Dash\\dashfw.cfg is "
                   u"not used: 'C:\\Dash\\dashfw.cfg' can be changed by accounts other "
                   u"than Administrators and SYSTEM"));
    // With the image refused, the configuration read is empty and no DASH pass line appears.
    EXPECT_TRUE(run.Traced(u"Config length: 0"));
    EXPECT_TRUE(DashPassTrace(run).empty());

    run = RunProgram(MachineCopy("broadcom-library-absent"), {"/MODE=DISCOVERY"});
    EXPECT_TRUE(run.Traced(u"BMApi::Initialize x32"));
    EXPECT_FALSE(run.Traced(u"BMAPI v7.10.3 detected\n"));
    EXPECT_TRUE(run.Traced(u"Config length: 0"));
}

}  // namespace
}  // namespace orbhelm::test
