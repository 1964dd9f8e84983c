// Set tasks killed (SIGKILL) at random points, as a PC loses power or the agent gives up on a
// run: whatever the killed run reported (its result document saying @Success 1, or any event
// posted), the machine folder holds the change the task made; and the folder always loads
// again: the task run once more goes to its end and leaves no temporary file behind.
// Setup modes killed the same way leave every file of the drive as it was or as the finished
// run left it, never a part of it, a folder that loads, and the mode runs again to a described
// end, leaving no temporary file.
// The delays come from a seeded generator, so that a failure names the delay that showed it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "e2e/task_outcome.h"

namespace orbhelm::test {
namespace {

namespace fs = std::filesystem;

constexpr int kKills = 50;

struct KilledTask {
    const char* name;
    const char* machine;    // the sample
    const char* item;       // the task document in its storage/
    const char* stateFile;  // where the task's change lands
    uint32_t seed;
};

void PrintTo(const KilledTask& task, std::ostream* out) {
    *out << task.machine << ", " << task.item;
}

std::string Contents(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// The files a replacement writes before it renames them over their target.
std::vector<std::string> TemporaryFiles(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name.starts_with(".orbhelm-") && name.ends_with(".new")) {
            found.push_back(fs::relative(entry.path(), folder).string());
        }
    }
    return found;
}

std::string TaskCommandLine(const KilledTask& task) {
    return "\"C:\\Program Files\\Brenlow\\Brenlow Agent\\Orbhelm64.exe\" /MODE=TASK /FILE=\"" +
           std::string(task.item) + "\" /OUT=\"result.xml\"";
}

class KilledTaskTest : public ::testing::TestWithParam<KilledTask> {};

TEST_P(KilledTaskTest, WhatARunReportedIsInTheFolderAndTheFolderLoadsAgain) {
    const KilledTask& task = GetParam();
    const std::string commandLine = TaskCommandLine(task);
    const std::string succeeded = ResultDocument(true, 0);

    // A run to its end: what the task leaves in the state file, and about how long it takes.
    MachineCopy reference(task.machine);
    const std::string before = Contents(reference.path() / task.stateFile);
    auto start = std::chrono::steady_clock::now();
    ProgramRun finished = RunCommandLine(reference, commandLine);
    auto duration = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    ASSERT_EQ(finished.exitCode, 0) << finished.standardError;
    ASSERT_EQ(StorageItem(reference, "result.xml"), succeeded);
    const std::string changed = Contents(reference.path() / task.stateFile);
    ASSERT_NE(changed, before) << "the task changes nothing in " << task.stateFile;

    // Kills from the start of a run to a little after its end.
    std::mt19937 random(task.seed);
    std::uniform_int_distribution<int64_t> delays(0, duration.count() * 5 / 4);
    int reported = 0;
    int unreported = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        int64_t delay = delays(random);
        SCOPED_TRACE("seed " + std::to_string(task.seed) + ", kill " + std::to_string(kill) +
                     " after " + std::to_string(delay) + " us");
        MachineCopy machine(task.machine);
        {
            std::unique_ptr<StartedRun> run = StartedRun::WithCommandLine(machine, commandLine);
            std::this_thread::sleep_for(std::chrono::microseconds(delay));
            run->Kill();
        }
        bool success = StorageItem(machine, "result.xml") == succeeded;
        bool posted = !Contents(machine.path() / "outbox" / "events.jsonl").empty();
        if (success || posted) {
            ++reported;
            EXPECT_TRUE(Contents(machine.path() / task.stateFile) == changed)
                << task.stateFile << " lacks the change, yet "
                << (success ? "the result says @Success 1" : "an event was posted");
        } else {
            ++unreported;
        }

        ProgramRun again = RunCommandLine(machine, commandLine);
        EXPECT_EQ(again.processStatus, 0) << again.standardError;
        EXPECT_EQ(again.exitCode, 0);
        EXPECT_EQ(StorageItem(machine, "result.xml"), succeeded);
        EXPECT_TRUE(Contents(machine.path() / task.stateFile) == changed)
            << task.stateFile << " lacks the change after the task ran again";
        EXPECT_EQ(TemporaryFiles(machine.path()), std::vector<std::string>());
    }
    RecordProperty("killed_after_a_report", reported);
    RecordProperty("killed_before_any_report", unreported);
}

INSTANTIATE_TEST_SUITE_P(SetTasks, KilledTaskTest,
                         ::testing::Values(KilledTask{"IntelSet", "intel-asf2-secure",
                                                      "set-asf-settings.xml", "wmi.json", 1901},
                                           KilledTask{"DashSet", "broadcom-dash-agent",
                                                      "dash-set.xml", "bmapi.json", 1902}),
                         [](const ::testing::TestParamInfo<KilledTask>& task) {
                             return std::string(task.param.name);
                         });

struct KilledSetup {
    const char* name;
    const char* machine;
    const char* mode;
    const char* ini;
    const char* prepare;                  // a mode run to its end first, on each copy
    std::vector<int32_t> exitCodesAgain;  // of the run after the killed one
    uint32_t seed;
};

void PrintTo(const KilledSetup& setup, std::ostream* out) {
    *out << setup.machine << ", " << setup.mode;
}

std::string SetupCommandLine(const KilledSetup& setup, const char* mode) {
    return "\"C:\\Program Files\\Brenlow\\Brenlow Agent\\Plugins\\OOB\\Orbhelm64.exe\" /MODE=" +
           std::string(mode) +
           " /FILE=\"C:\\Program Files\\Brenlow\\Brenlow Agent\\Plugins\\OOB\\" + setup.ini + "\"";
}

class KilledSetupTest : public ::testing::TestWithParam<KilledSetup> {};

TEST_P(KilledSetupTest, EveryFileIsAsBeforeOrAsAfterAndTheModeRunsAgain) {
    const KilledSetup& setup = GetParam();
    const std::string commandLine = SetupCommandLine(setup, setup.mode);
    auto prepared = [&](const MachineCopy& machine) {
        if (setup.prepare != nullptr) {
            ASSERT_EQ(RunCommandLine(machine, SetupCommandLine(setup, setup.prepare)).exitCode, 0);
        }
    };

    MachineCopy reference(setup.machine);
    prepared(reference);
    const std::map<std::string, std::string> before = FolderContent(reference.path());
    auto start = std::chrono::steady_clock::now();
    ProgramRun finished = RunCommandLine(reference, commandLine);
    auto duration = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    ASSERT_EQ(finished.exitCode, 0) << finished.standardError;
    const std::map<std::string, std::string> after = FolderContent(reference.path());
    ASSERT_NE(after, before) << "the mode changes nothing";

    std::mt19937 random(setup.seed);
    std::uniform_int_distribution<int64_t> delays(0, duration.count() * 5 / 4);
    for (int kill = 0; kill < kKills; ++kill) {
        int64_t delay = delays(random);
        SCOPED_TRACE("seed " + std::to_string(setup.seed) + ", kill " + std::to_string(kill) +
                     " after " + std::to_string(delay) + " us");
        MachineCopy machine(setup.machine);
        prepared(machine);
        {
            std::unique_ptr<StartedRun> run = StartedRun::WithCommandLine(machine, commandLine);
            std::this_thread::sleep_for(std::chrono::microseconds(delay));
            run->Kill();
        }
        ExpectMachineFolderLoads(machine.path());
        for (const auto& [file, contents] : FolderContent(machine.path())) {
            if (!file.starts_with("drive/")) {
                continue;  // the PC's own records: saved whole, before each report
            }
            auto was = before.find(file);
            auto is = after.find(file);
            EXPECT_TRUE((was != before.end() && was->second == contents) ||
                        (is != after.end() && is->second == contents))
                << file << " is neither as it was nor as the finished run left it";
        }

        ProgramRun again = RunCommandLine(machine, commandLine);
        EXPECT_EQ(again.processStatus, again.exitCode & 0xFF) << again.standardError;
        EXPECT_NE(
            std::find(setup.exitCodesAgain.begin(), setup.exitCodesAgain.end(), again.exitCode),
            setup.exitCodesAgain.end())
            << again.exitCode;
    }
}

// A killed MGMTSETUP may have registered the service already: the next run then finds it
// (20010). A killed MGMTCLEANUP may have removed the service already: the next run then
// finds none (1060).
INSTANTIATE_TEST_SUITE_P(
    SetupModes, KilledSetupTest,
    ::testing::Values(
        KilledSetup{"Setup", "intel-asf-setup", "SETUP", "setup.ini", nullptr, {0}, 1903},
        KilledSetup{"ManagementSetup",
                    "broadcom-agent-setup",
                    "MGMTSETUP",
                    "mgmt-setup.ini",
                    nullptr,
                    {0, 20010},
                    1904},
        KilledSetup{"ManagementCleanup",
                    "broadcom-agent-setup",
                    "MGMTCLEANUP",
                    "mgmt-setup.ini",
                    "MGMTSETUP",
                    {0, 1060},
                    1905}),
    [](const ::testing::TestParamInfo<KilledSetup>& setup) {
        return std::string(setup.param.name);
    });

}  // namespace
}  // namespace orbhelm::test
