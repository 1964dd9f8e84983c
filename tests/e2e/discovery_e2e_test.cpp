// DISCOVERY on the sample machines, as the agent runs it: exit code, capability lines and the
// exact inventory posted.
#include <gtest/gtest.h>

#include <fstream>

#include "common/text.h"
#include "e2e/program_run.h"

namespace orbhelm::test {
namespace {

// The event class every posted event must carry.
constexpr char16_t kEventClass[] = u"1592B913-72F3-4c36-91D2-D4EDA21D2F96";

// Wraps one row in the inventory envelope: one tag per line, with no newline after the closing
// body tag.
std::u16string Body(const std::u16string& row) {
    return u"<body>\n<inventory>\n<dataClass guid=\"BD10D58F-72BE-4e2e-83BF-192B0E175B57\">\n"
           u"<data>\n<resource>\n" +
           row + u"\n</resource>\n</data>\n</dataClass>\n</inventory>\n</body>";
}

// The eight capability lines, in order, as TRUE/FALSE letters: AMT capable, enabled,
// configured, DASH capable, firmware enabled, configured, AMT and DASH providers.
std::string CapabilityLetters(const ProgramRun& run) {
    // Every trace line is checked against each prefix, so the letters follow trace order and their
    // count is the number of matching lines. "FFFFFFFF" needs all eight lines to be traced and all
    // to be false.
    std::string letters;
    for (const std::u16string& text : run.trace) {
        for (const char16_t* start :
             {u"AMT capable: ", u"AMT enabled: ", u"AMT configured: ", u"Dash capable: ",
              u"Dash firmware enabled: ", u"Dash configured: ", u"AMT WMI provider available: ",
              u"Broadcom DASH WMI provider available: "}) {
            if (text.starts_with(start)) {
                // Only a line ending in "TRUE\n" counts as T, and any other ending gives F.
                letters.push_back(text.ends_with(u"TRUE\n") ? 'T' : 'F');
            }
        }
    }
    return letters;
}

// The letter strings can be read column by column: amt-6-unprovisioned gives "TTFTTFFF" and
// amt-6-provisioned gives "TTTTTFFF". They differ only in the third letter (AMT configured) and in
// the row's c5.
TEST(DiscoveryEndToEnd, SampleMachines) {
    struct Case {
        std::string machine;
        std::string capabilities;
        std::u16string row;
    };
    const Case cases[] = {
        {"no-management-hardware", "FFFFFFFF",
         u"<row c0=\"4C4C4544-0042-3510-8048-B5C04F565931\" c1=\"0\" c2=\"0\" c3=\"0\" c4=\"0\" "
         u"c5=\"0\" c6=\"\" c7=\"0\" c8=\"\" c9=\"0\" c10=\"0\" c11=\"0\" c12=\"\" c13=\"0\" "
         u"c14=\"\" />"},
        {"intel-asf", "FFFFFFFF",
         u"<row c0=\"44454C4C-3700-1037-8051-B4C04F4B3331\" c1=\"0\" c2=\"0\" c3=\"0\" c4=\"0\" "
         u"c5=\"0\" c6=\"\" c7=\"0\" c8=\"\" c9=\"0\" c10=\"0\" c11=\"0\" c12=\"\" c13=\"0\" "
         u"c14=\"\" />"},
        {"intel-asf-adapter-not-listed", "FFFFFFFF",
         u"<row c0=\"44454C4C-3700-1037-8051-B4C04F4B3331\" c1=\"0\" c2=\"0\" c3=\"0\" c4=\"0\" "
         u"c5=\"0\" c6=\"\" c7=\"0\" c8=\"\" c9=\"0\" c10=\"0\" c11=\"0\" c12=\"\" c13=\"0\" "
         u"c14=\"\" />"},
        {"nvidia-asf", "FFFFFFFF",
         u"<row c0=\"3C1A9E20-5B77-11DD-B0D2-001E0B8A2F31\" c1=\"0\" c2=\"0\" c3=\"0\" c4=\"0\" "
         u"c5=\"0\" c6=\"\" c7=\"0\" c8=\"\" c9=\"0\" c10=\"0\" c11=\"0\" c12=\"\" c13=\"0\" "
         u"c14=\"\" />"},
        {"amt-5.1", "TTFFFFFF",
         u"<row c0=\"44454C4C-5A00-1048-8034-C6C04F583231\" c1=\"0\" c2=\"0\" c3=\"1\" c4=\"1\" "
         u"c5=\"0\" c6=\"5.1.20.1008\" c7=\"1\" c8=\"5.0.1.1145\" c9=\"0\" c10=\"0\" c11=\"0\" "
         u"c12=\"\" c13=\"0\" c14=\"\" />"},
        {"amt-5.2", "TTFTTFFF",
         u"<row c0=\"7E2B9A11-4C30-11DE-8E5D-3C4A92F1B7A5\" c1=\"0\" c2=\"0\" c3=\"1\" c4=\"1\" "
         u"c5=\"0\" c6=\"5.2.10.1023\" c7=\"1\" c8=\"5.2.0.1008\" c9=\"1\" c10=\"1\" c11=\"0\" "
         u"c12=\"\" c13=\"0\" c14=\"\" />"},
        {"amt-6-unprovisioned", "TTFTTFFF",
         u"<row c0=\"44454C4C-3300-1051-8043-B2C04F4E5931\" c1=\"0\" c2=\"0\" c3=\"1\" c4=\"1\" "
         u"c5=\"0\" c6=\"6.0.30.1203\" c7=\"1\" c8=\"6.0.0.1179\" c9=\"1\" c10=\"1\" c11=\"0\" "
         u"c12=\"\" c13=\"0\" c14=\"\" />"},
        {"amt-6-provisioned", "TTTTTFFF",
         u"<row c0=\"9A4D2C70-6E21-11DF-B3A9-D8D385C1F2E4\" c1=\"0\" c2=\"0\" c3=\"1\" c4=\"1\" "
         u"c5=\"1\" c6=\"6.0.30.1203\" c7=\"1\" c8=\"6.0.0.1179\" c9=\"1\" c10=\"1\" c11=\"0\" "
         u"c12=\"\" c13=\"0\" c14=\"\" />"},
        {"amt-pthi-unavailable", "TFFFFFFF",
         u"<row c0=\"44454C4C-3300-1051-8043-B2C04F4E5932\" c1=\"0\" c2=\"0\" c3=\"1\" c4=\"0\" "
         u"c5=\"0\" c6=\"\" c7=\"1\" c8=\"6.0.0.1179\" c9=\"0\" c10=\"0\" c11=\"0\" c12=\"\" "
         u"c13=\"0\" c14=\"\" />"},
        {"amt-table-not-capable", "FFFFFFFF",
         u"<row c0=\"44454C4C-4B00-1034-8058-C3C04F4D3131\" c1=\"0\" c2=\"0\" c3=\"0\" c4=\"0\" "
         u"c5=\"0\" c6=\"\" c7=\"0\" c8=\"\" c9=\"0\" c10=\"0\" c11=\"0\" c12=\"\" c13=\"0\" "
         u"c14=\"\" />"},
    };
    for (const Case& c : cases) {
        MachineCopy machine(c.machine);
        ProgramRun run = RunProgram(machine, {"/MODE=DISCOVERY"});
        EXPECT_EQ(run.exitCode, 0) << c.machine;
        EXPECT_EQ(CapabilityLetters(run), c.capabilities) << c.machine;
        std::vector<nlohmann::json> events = ReadOutbox(machine, "events");
        EXPECT_EQ(events.size(), 1u) << c.machine;
        // The count failure is already recorded, and indexing an empty outbox is avoided.
        if (events.empty()) {
            continue;
        }
        EXPECT_EQ(FromUtf8(events[0]["eventClass"].get<std::string>()), kEventClass);
        EXPECT_EQ(FromUtf8(events[0]["body"].get<std::string>()), Body(c.row)) << c.machine;
        // The last trace line carries the exit code of 0 checked above.
        EXPECT_EQ(run.trace.back(), u"Leave the Orbhelm with 0") << c.machine;
    }
}

TEST(DiscoveryEndToEnd, AmtTraces) {
    MachineCopy machine("amt-6-provisioned");
    ProgramRun run = RunProgram(machine, {"/MODE=DISCOVERY"});
    for (const char16_t* line :
         {u"AMT signature found, read the AMT Capable flag\n",
          u"Intel(R) AMT detection results: enabled=1, ideREnabled=1, solEnabled=1, "
          u"networkEnabled=1",
          u"AMT capable & vendor settled as Intel\n", u"HECIWin::Init(): version=6.0.0.1179\n",
          u"ProvState=2, Legacy=0, ZtcEnabled=0, TlsMode=0",
          u"DetectAMT(): AMT vesion detetcted: '6.0.30.1203' (6.0)"}) {
        EXPECT_TRUE(run.Traced(line)) << ToUtf8(line);
    }
    // Verbose driver detection prints the version on standard output as well.
    std::vector<nlohmann::json> output = ReadOutbox(machine, "stdout");
    // ASSERT stops the test before output[0] is read from an empty list.
    ASSERT_FALSE(output.empty());
    EXPECT_EQ(output[0]["text"], "6.0.0.1179\n");
}

TEST(DiscoveryEndToEnd, IntelAsfTraces) {
    MachineCopy machine("intel-asf");
    ProgramRun run = RunProgram(machine, {"/MODE=DISCOVERY"});
    for (const char16_t* line :
         {u"Detected that comptuer is ASF capable Intel_ASF_001", u"Detected that ASF is enabled",
          u"IA_ASF_OOBAlertService.SelectedAdapter: '{2b9e4f3a-7c61-4d8e-9a05-1f6e3c7b8d22}'",
          u"IA_ASF_OOBAlertService.Enable: 1",
          u"Adapter: 'Intel(R) 82566DM-2 Gigabit Network Connection'"}) {
        EXPECT_TRUE(run.Traced(line)) << ToUtf8(line);
    }
    // When the selected adapter is not among the listed ones, the traced description is empty.
    run = RunProgram(MachineCopy("intel-asf-adapter-not-listed"), {"/MODE=DISCOVERY"});
    EXPECT_TRUE(run.Traced(u"Adapter: ''"));
}

// With -holdqueue the agent is not called: the inventory is kept in a file for it, and the run
// does not count as delivered.
TEST(DiscoveryEndToEnd, HoldQueueKeepsTheInventory) {
    // HoldQueue run: the exit code is -1 and no event reaches the outbox.
    MachineCopy machine("no-management-hardware");
    ProgramRun run = RunProgram(machine, {"/MODE=DISCOVERY", "-holdqueue"});
    EXPECT_EQ(run.exitCode, -1);
    EXPECT_TRUE(ReadOutbox(machine, "events").empty());
    EXPECT_TRUE(run.Traced(
        u"Dravik was launched with HoldQueue parameter is enabled, saving event in file. \n"));
    // The held-events folder under ProgramData inside the machine copy's drive.
    std::filesystem::path folder = machine.path() / "drive" / "C" / "ProgramData" / "Brenlow" /
                                   "Brenlow Out of Band Management" / "HeldEvents";
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        ++files;
        EXPECT_TRUE(
            entry.path().filename().string().starts_with("1592B913-72F3-4c36-91D2-D4EDA21D2F96-"));
        std::ifstream file(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_GE(bytes.size(), 2u);
        std::u16string text;
        // Skips a two-byte prefix, which EXPECT_GE requires, and joins each little-endian byte
        // pair into one UTF-16 unit. A lone final byte is dropped.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                 static_cast<unsigned char>(bytes[i + 1]) << 8));
        }
        EXPECT_TRUE(text.starts_with(u"<body>\n<inventory>\n<dataClass guid=\"BD10D58F"));
    }
    // The run must leave exactly one held file.
    EXPECT_EQ(files, 1);
    std::ifstream security(machine.path() / "drive-security.json");
    std::string record((std::istreambuf_iterator<char>(security)),
                       std::istreambuf_iterator<char>());
    // The machine's security record must contain this descriptor string.
    EXPECT_NE(record.find("O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"), std::string::npos);
}

// An agent answer of 1 makes the run exit -1, even though the event still reaches the outbox.
TEST(DiscoveryEndToEnd, AgentAnswers) {
    MachineCopy machine("no-management-hardware");
    machine.Write("agent.json", R"({"sendEventResult": 1})");
    ProgramRun run = RunProgram(machine, {"/MODE=DISCOVERY"});
    EXPECT_EQ(run.exitCode, -1);
    EXPECT_EQ(ReadOutbox(machine, "events").size(), 1u);

    // Without the agent the event object cannot be created: the entry point's catch-all.
    run = RunProgram(MachineCopy("intel-asf-no-agent"), {"/MODE=DISCOVERY"});
    // With no agent the run exits 1, and its last two trace lines are the exception line and the
    // exit line.
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_GE(run.trace.size(), 2u);
    EXPECT_EQ(run.trace[run.trace.size() - 2], u"Exception on Orbhelm.exe");
    EXPECT_EQ(run.trace.back(), u"Leave the Orbhelm with 1");
}

}  // namespace
}  // namespace orbhelm::test
