// Set tasks killed (SIGKILL) at random points, as a PC loses power or the agent gives up on a
// run: whatever the killed run reported (its result document saying @Success 1, or any event
// posted), the machine folder holds the change the task made; and the folder always loads
// again: the task run once more goes to its end and leaves no temporary file behind.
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

}  // namespace
}  // namespace orbhelm::test
