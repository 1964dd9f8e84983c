// Runs the built host program on a machine folder, as the agent would run it on a PC, and
// reads back what the run left in the outbox.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace orbhelm::test {

// A private copy of a machine folder (a sample of examples/machines, or an empty one), removed
// at the end of the test. Every event that a run posted on it must have a well-formed body:
// the end of the copy checks them all (ExpectWellFormedEventBodies).
class MachineCopy {
public:
    explicit MachineCopy(const std::string& sample = "");
    ~MachineCopy();
    MachineCopy(const MachineCopy&) = delete;
    MachineCopy& operator=(const MachineCopy&) = delete;

    const std::filesystem::path& path() const { return path_; }
    void Write(const std::string& name, const std::string& text) const;

private:
    std::filesystem::path path_;
};

struct ProgramRun {
    int32_t exitCode = 0;               // as Windows reports it (outbox/runs.jsonl)
    int processStatus = 0;              // what Linux saw
    std::vector<std::u16string> trace;  // every debugger output text of the run
    std::vector<nlohmann::json> commands;
    std::string standardError;

    bool Traced(const std::u16string& text) const;
};

// What a run may change beyond its machine: the program started (a copy of it elsewhere), and
// host variables added to its environment ("NAME=value").
struct RunSettings {
    std::filesystem::path program = ORBHELM_BINARY;
    std::vector<std::string> environment;
};

// Runs the program with these host arguments on the machine.
ProgramRun RunProgram(const MachineCopy& machine, const std::vector<std::string>& arguments);
// Runs the program with this whole Windows command line (ORBHELM_COMMAND_LINE).
ProgramRun RunCommandLine(const MachineCopy& machine, const std::string& commandLine,
                          const RunSettings& settings = {});
// Runs the program without ORBHELM_MACHINE; the machine folder only receives its files.
ProgramRun RunOnEmptyPc(const MachineCopy& scratch, const std::vector<std::string>& arguments);
// Runs the program with ORBHELM_MACHINE set to exactly `value`; `scratch` receives its files.
ProgramRun RunWithMachineVariable(const MachineCopy& scratch, const std::string& value,
                                  const std::vector<std::string>& arguments);
// Starts one run of the program on the machine for each list of arguments, all at once, and
// waits for them; the outbox is kept. The process status of each run, as Linux saw it.
std::vector<int> RunTogether(const MachineCopy& machine,
                             const std::vector<std::vector<std::string>>& runs);

// A run started on the machine and not waited for; the outbox is kept.
class StartedRun {
public:
    StartedRun(const MachineCopy& machine, const std::vector<std::string>& arguments);
    // A run with this whole Windows command line (ORBHELM_COMMAND_LINE).
    static std::unique_ptr<StartedRun> WithCommandLine(const MachineCopy& machine,
                                                       const std::string& commandLine);
    ~StartedRun();

    bool Finished();  // without waiting
    int Wait();       // the process status, as Linux saw it
    // Stops the run at once (SIGKILL) unless it has ended; the process status, -1 when killed.
    int Kill();

private:
    StartedRun(const MachineCopy& machine, const std::vector<std::string>& arguments,
               const std::optional<std::string>& commandLine);

    int pid_;
    std::filesystem::path errors_;
    std::optional<int> status_;
};

// Adds a test failure for each event of the folder's outbox whose body a strict XML parser
// refuses.
void ExpectWellFormedEventBodies(const std::filesystem::path& folder);

// Adds a test failure when the host program could no longer load the folder as a machine.
void ExpectMachineFolderLoads(const std::filesystem::path& folder);

// Every file of the folder but the outbox, by its path inside the folder.
std::map<std::string, std::string> FolderContent(const std::filesystem::path& folder);

// The texts of the outbox stream, one record a line.
std::vector<nlohmann::json> ReadOutbox(const MachineCopy& machine, const std::string& stream);

}  // namespace orbhelm::test
