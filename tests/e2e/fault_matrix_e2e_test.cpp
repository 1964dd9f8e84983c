// The fault matrix: each run below once per call of its clean run that can fail, with that call
// failing (ORBHELM_FAIL_CALL) as Windows, a driver or a vendor library can make it fail. Every
// such run ends as the program's modes describe: it exits by itself with one of its mode's exit
// codes, with nothing reported by the sanitizers; a task leaves its result document; a set
// task that says "@Success" 1 made its change; every body posted is XML; no file of the PC is
// left half written (a configuration blob's records all match their checksums), and the folder
// loads again.
//
// With ORBHELM_FAULT_TABLE set to a folder, each run writes there the outcome of every failed
// call as a Markdown table (scripts/fault-matrix assembles docs/fault-matrix.md from them).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "broadcom/config_blob.h"
#include "e2e/task_outcome.h"

namespace orbhelm::test {
namespace {

namespace fs = std::filesystem;

enum class ModeKind { Discovery, Task, Setup };

struct MatrixRun {
    const char* name;
    const char* machine;
    const char* arguments;  // after the program path
    ModeKind kind;
    // Run first, without a fault, on each fresh copy: the state the run under test starts from.
    const char* prepare = nullptr;
    // A set task's change lands in this file: when the result says "@Success" 1, it holds what
    // the clean run left there.
    const char* changedFile = nullptr;
};

void PrintTo(const MatrixRun& run, std::ostream* out) { *out << run.name; }

const char kProgram[] =
    "\"C:\\Program Files\\Brenlow\\Brenlow Agent\\Plugins\\OOB\\Orbhelm64.exe\" ";
const char kSetupIni[] =
    " /FILE=\"C:\\Program Files\\Brenlow\\Brenlow Agent\\Plugins\\OOB\\setup.ini\"";
const char kMgmtIni[] =
    " /FILE=\"C:\\Program Files\\Brenlow\\Brenlow Agent\\Plugins\\OOB\\mgmt-setup.ini\"";

const MatrixRun kRuns[] = {
    {"DiscoveryAmt", "amt-6-provisioned", "/MODE=DISCOVERY", ModeKind::Discovery},
    {"DiscoveryDash", "broadcom-dash-configured", "/MODE=DISCOVERY", ModeKind::Discovery},
    {"GetTask", "intel-asf", "/MODE=TASK /OUT=\"result.xml\" /FILE=\"get-asf-settings.xml\"",
     ModeKind::Task},
    {"SetTask", "intel-asf2-secure",
     "/MODE=TASK /OUT=\"result.xml\" /FILE=\"set-asf-settings.xml\"", ModeKind::Task, nullptr,
     "wmi.json"},
    {"DashSetTask", "broadcom-dash-agent", "/MODE=TASK /OUT=\"result.xml\" /FILE=\"dash-set.xml\"",
     ModeKind::Task, nullptr, "bmapi.json"},
    {"Setup", "intel-asf-setup", "/MODE=SETUP", ModeKind::Setup},
    {"ManagementSetup", "broadcom-agent-setup", "/MODE=MGMTSETUP", ModeKind::Setup},
    {"ManagementCleanup", "broadcom-agent-setup", "/MODE=MGMTCLEANUP", ModeKind::Setup,
     "/MODE=MGMTSETUP"},
};

std::string CommandLine(const MatrixRun& run, const char* arguments) {
    std::string line = kProgram + std::string(arguments);
    if (run.kind == ModeKind::Setup) {
        line += std::string_view(arguments) == "/MODE=SETUP" ? kSetupIni : kMgmtIni;
    }
    return line;
}

std::string Contents(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// A failure HRESULT (severity bit set), not one of the program's own small negative codes.
bool IsFailureHresult(int32_t code) { return code < -0xFFFF; }

constexpr int32_t kEFail = static_cast<int32_t>(0x80004005);

// The exit codes each kind of mode can end with: DISCOVERY 0, 1 or -1; a task 0, E_FAIL when an
// exception interrupts the result's writing (a success status the agent cannot take), the
// HRESULT of a result document that could not be made, or the error of one that could not be
// written; a
// setup mode 0, 1, its own codes 20001 and 20010, a Windows error code or a started command's
// exit code.
bool IsDescribedExitCode(ModeKind kind, int32_t code, bool resultWritten) {
    switch (kind) {
        case ModeKind::Discovery:
            return code == 0 || code == 1 || code == -1;
        case ModeKind::Task:
            return code == 0 || code == kEFail ||
                   (!resultWritten && (IsFailureHresult(code) || code > 0));
        case ModeKind::Setup:
            return code >= 0 && code <= 0xFFFF;
    }
    return false;
}

struct TaskResult {
    bool present = false;
    std::string success;
    std::string returnValue;
};

TaskResult ReadResult(const MachineCopy& machine) {
    TaskResult result;
    fs::path file = machine.path() / "storage" / "result.xml";
    if (!fs::exists(file)) {
        return result;
    }
    std::string text = StorageItem(machine, "result.xml");
    std::smatch found;
    static const std::regex kResult(
        "^<results><result name=\"@Success\" type=\"System.Boolean\" vartype=\"22\" "
        "value=\"([01])\"/><result name=\"@ReturnValue\" type=\"System.Int32\" vartype=\"3\" "
        "value=\"(-?[0-9]+)\"/></results>$");
    EXPECT_TRUE(std::regex_match(text, found, kResult)) << "result document: " << text;
    result.present = true;
    if (found.size() == 3) {
        result.success = found[1];
        result.returnValue = found[2];
    }
    return result;
}

// The files a replacement writes before it renames them over their target.
std::vector<std::string> TemporaryFiles(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name.starts_with(".orbhelm-")) {
            found.push_back(fs::relative(entry.path(), folder).string());
        }
    }
    return found;
}

// The configuration blobs of the adapters, in order.
std::vector<std::vector<uint8_t>> ConfigurationBlobs(const fs::path& folder) {
    std::vector<std::vector<uint8_t>> blobs;
    if (!fs::exists(folder / "bmapi.json")) {
        return blobs;
    }
    nlohmann::json bmapi = nlohmann::json::parse(std::ifstream(folder / "bmapi.json"));
    for (const nlohmann::json& adapter : bmapi.value("adapters", nlohmann::json::array())) {
        std::istringstream hex(adapter.value("config", ""));
        std::vector<uint8_t> bytes;
        for (unsigned byte = 0; hex >> std::hex >> byte;) {
            bytes.push_back(static_cast<uint8_t>(byte));
        }
        blobs.push_back(std::move(bytes));
    }
    return blobs;
}

// Every record of every adapter's configuration still matches its checksum: the adapter was
// never given a blob half changed.
void ExpectWholeConfigurations(const fs::path& folder) {
    for (const std::vector<uint8_t>& bytes : ConfigurationBlobs(folder)) {
        ConfigBlob blob(static_cast<uint32_t>(bytes.size()));
        std::copy(bytes.begin(), bytes.end(), blob.buffer().begin());
        std::map<uint8_t, int32_t> instances;
        for (const RecordHeader& header : blob.Chain()) {
            if (header.type == record_type::kFree) {
                continue;
            }
            std::vector<uint8_t> data;
            EXPECT_NE(blob.ReadRecord(header.type, instances[header.type]++, {}, data),
                      blob_result::kBadChecksum)
                << "record of type " << int{header.type} << " at " << header.offset;
        }
    }
}

// A secure ASF platform whose provider cannot be asked about it has its functions written by
// their plain names, which it supports as well: both forms are the task's change.
std::string WithPlainFunctionNames(std::string text) {
    static const std::regex kSecureName("\"ASF Secure ");
    return std::regex_replace(text, kSecureName, "\"ASF ");
}

std::string EventSummary(const MachineCopy& machine) {
    size_t count = ReadOutbox(machine, "events").size();
    return count == 0 ? "none" : std::to_string(count);
}

// The calls of a clean run that can fail, in order.
std::vector<std::string> CallsOfACleanRun(const MatrixRun& run) {
    MachineCopy machine(run.machine);
    if (run.prepare != nullptr) {
        EXPECT_EQ(RunCommandLine(machine, CommandLine(run, run.prepare)).exitCode, 0);
    }
    fs::path log = machine.path().string() + ".calls";
    ProgramRun clean = RunCommandLine(machine, CommandLine(run, run.arguments),
                                      {.environment = {"ORBHELM_CALL_LOG=" + log.string()}});
    EXPECT_EQ(clean.processStatus, clean.exitCode & 0xFF) << clean.standardError;
    std::vector<std::string> calls;
    std::ifstream file(log);
    for (std::string line; std::getline(file, line);) {
        calls.push_back(line);
    }
    fs::remove(log);
    return calls;
}

// One row of the outcome table: the calls of one name that end alike when they fail.
struct OutcomeRow {
    std::string call;
    std::string outcome;
    std::vector<size_t> numbers;
};

// "3, 17, 40" for a few calls, "97 calls, 1 to 193" for many.
std::string Numbers(const std::vector<size_t>& numbers) {
    if (numbers.size() > 4) {
        return std::to_string(numbers.size()) + " calls, " + std::to_string(numbers.front()) +
               " to " + std::to_string(numbers.back());
    }
    std::string text;
    for (size_t number : numbers) {
        text += (text.empty() ? "" : ", ") + std::to_string(number);
    }
    return text;
}

void AddOutcome(std::vector<OutcomeRow>& rows, const std::string& call, const std::string& outcome,
                size_t number) {
    for (OutcomeRow& row : rows) {
        if (row.call == call && row.outcome == outcome) {
            row.numbers.push_back(number);
            return;
        }
    }
    rows.push_back({call, outcome, {number}});
}

void WriteTable(const MatrixRun& run, size_t calls, const std::vector<OutcomeRow>& rows) {
    const char* folder = std::getenv("ORBHELM_FAULT_TABLE");
    if (folder == nullptr) {
        return;
    }
    std::ofstream table(fs::path(folder) / (std::string(run.name) + ".md"));
    table << "### " << run.name << ": `" << run.arguments << "` on " << run.machine << "\n\n"
          << calls << " calls that can fail.\n\n| Failing call | Call numbers | Outcome |\n"
          << "| --- | --- | --- |\n";
    for (const OutcomeRow& row : rows) {
        table << "| " << row.call << " | " << Numbers(row.numbers) << " | " << row.outcome
              << " |\n";
    }
}

class FaultMatrixTest : public ::testing::TestWithParam<MatrixRun> {};

TEST_P(FaultMatrixTest, EveryFailingCallEndsAsDescribed) {
    const MatrixRun& run = GetParam();
    const std::vector<std::string> calls = CallsOfACleanRun(run);
    ASSERT_FALSE(calls.empty());

    MachineCopy reference(run.machine);
    if (run.prepare != nullptr) {
        ASSERT_EQ(RunCommandLine(reference, CommandLine(run, run.prepare)).exitCode, 0);
    }
    ASSERT_EQ(RunCommandLine(reference, CommandLine(run, run.arguments)).exitCode, 0);
    const std::string changed =
        run.changedFile != nullptr
            ? WithPlainFunctionNames(Contents(reference.path() / run.changedFile))
            : "";

    std::vector<OutcomeRow> rows;
    for (size_t number = 1; number <= calls.size(); ++number) {
        const std::string& call = calls[number - 1];
        SCOPED_TRACE("call " + std::to_string(number) + " fails: " + call);
        MachineCopy machine(run.machine);
        if (run.prepare != nullptr) {
            ASSERT_EQ(RunCommandLine(machine, CommandLine(run, run.prepare)).exitCode, 0);
        }
        ProgramRun failed =
            RunCommandLine(machine, CommandLine(run, run.arguments),
                           {.environment = {"ORBHELM_FAIL_CALL=" + std::to_string(number)}});

        EXPECT_EQ(failed.processStatus, failed.exitCode & 0xFF)
            << "the run did not end by itself: " << failed.standardError;
        EXPECT_EQ(failed.standardError.find("Sanitizer"), std::string::npos)
            << failed.standardError;
        EXPECT_EQ(failed.standardError.find("runtime error"), std::string::npos)
            << failed.standardError;
        EXPECT_NE(failed.standardError.find("failed as ORBHELM_FAIL_CALL asked: " + call),
                  std::string::npos)
            << "the run made other calls than its clean run: " << failed.standardError;
        TaskResult result = ReadResult(machine);
        EXPECT_TRUE(IsDescribedExitCode(run.kind, failed.exitCode, result.present))
            << failed.exitCode;

        std::string outcome = "exit " + std::to_string(failed.exitCode);
        if (run.kind == ModeKind::Task) {
            outcome += result.present
                           ? ", @Success " + result.success + ", @ReturnValue " + result.returnValue
                           : ", no result document";
            if (run.changedFile != nullptr && result.success == "1") {
                EXPECT_TRUE(WithPlainFunctionNames(Contents(machine.path() / run.changedFile)) ==
                            changed)
                    << "@Success 1, yet " << run.changedFile << " lacks the change";
            }
        }
        outcome += ", events posted: " + EventSummary(machine);

        EXPECT_EQ(TemporaryFiles(machine.path()), std::vector<std::string>());
        ExpectWholeConfigurations(machine.path());
        ExpectMachineFolderLoads(machine.path());

        AddOutcome(rows, call, outcome, number);
    }
    WriteTable(run, calls.size(), rows);
}

INSTANTIATE_TEST_SUITE_P(Runs, FaultMatrixTest, ::testing::ValuesIn(kRuns),
                         [](const ::testing::TestParamInfo<MatrixRun>& run) {
                             return std::string(run.param.name);
                         });

}  // namespace
}  // namespace orbhelm::test
