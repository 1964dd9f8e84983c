/*
 * Starts the program under test as a child process against a temporary copy of a sample machine
 * folder, then reads back what the run left there. MachineCopy creates the copy and removes it.
 * Run clears the outbox, spawns the program with its ORBHELM_ variables rebuilt from the options,
 * waits for it, and then gathers its standard error, the exit code recorded in runs.jsonl, the
 * debug trace and the commands. StartedRun makes the same start without waiting, so a test can
 * watch one run or start several on one folder. Its status is kept once known, so Wait, Finished
 * and Kill can be called in any order.
 */
#include "e2e/program_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>
#include <sstream>

#include "common/text.h"
#include "platform/host/machine/machine.h"
#include "platform/host/machine/machine_folder.h"
#include "support/strict_xml.h"
#include "support/trace_lines.h"

extern char** environ;

namespace orbhelm::test {

namespace {

// Shared by MachineCopy and StartedRun, so every folder copy and every started run's error file
// gets a distinct name within one process.
std::atomic<int> counter{0};

std::u16string Utf16(const nlohmann::json& text) { return FromUtf8(text.get<std::string>()); }

}  // namespace

MachineCopy::MachineCopy(const std::string& sample) {
    // For example, the third copy made by process 4242 is temp/orbhelm-e2e-4242-2; the remove_all
    // below clears anything left there by an earlier process with the same id.
    path_ = std::filesystem::temp_directory_path() /
            ("orbhelm-e2e-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    // An empty sample name gives a scratch folder that holds only a machine.json of format 1.
    if (sample.empty()) {
        std::filesystem::create_directories(path_);
        Write("machine.json", R"({"format": 1})");
    } else {
        std::filesystem::copy(
            std::filesystem::path(ORBHELM_SOURCE_DIR) / "examples" / "machines" / sample, path_,
            std::filesystem::copy_options::recursive);
    }
}

MachineCopy::~MachineCopy() {
    // Checking here, before the folder is removed, makes a malformed event body fail the test that
    // produced it, even when that test never reads events.
    ExpectWellFormedEventBodies(path_);
    std::filesystem::remove_all(path_);
}

// A missing events.jsonl yields no lines and no failure. Parsing without exceptions turns a broken
// line into a non-object, so the line is reported with its 1-based number and the loop goes on.
void ExpectWellFormedEventBodies(const std::filesystem::path& folder) {
    std::ifstream file(folder / "outbox" / "events.jsonl");
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
        if (!event.is_object() || !event.contains("body") || !event["body"].is_string()) {
            ADD_FAILURE() << "event " << number << " of the outbox is no event record: " << line;
            continue;
        }
        std::string body = event["body"].get<std::string>();
        // The body arrives as UTF-8 inside the JSON and is converted to UTF-16 before the XML
        // check.
        if (std::optional<std::string> error = XmlWellFormednessError(FromUtf8(body))) {
            ADD_FAILURE() << "event " << number << " posted a body that is no XML (" << *error
                          << "): " << body;
        }
    }
}

void MachineCopy::Write(const std::string& name, const std::string& text) const {
    // Truncates any existing file of that name; the parent folders of the name must already exist.
    std::ofstream(path_ / name) << text;
}

bool ProgramRun::Traced(const std::u16string& text) const { return TraceHolds(trace, text); }

// symlink_status keeps a link in place of the outbox or the stream file from being followed, so
// such a link gives no records. Every line must be valid JSON, because the throwing parse is used
// here.
std::vector<nlohmann::json> ReadOutbox(const MachineCopy& machine, const std::string& stream) {
    std::vector<nlohmann::json> records;
    std::filesystem::path outbox = machine.path() / "outbox";
    std::filesystem::path path = outbox / (stream + ".jsonl");
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(outbox)) ||
        !std::filesystem::is_regular_file(std::filesystem::symlink_status(path))) {
        return records;  // none, or a broken outbox that refused the folder
    }
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        records.push_back(nlohmann::json::parse(line));
    }
    return records;
}

// Loads the folder in-process; an exception becomes a test failure carrying its message instead of
// ending the test.
void ExpectMachineFolderLoads(const std::filesystem::path& folder) {
    platform::host::Machine machine;
    try {
        platform::host::LoadMachineFolder(folder, machine);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "the machine folder no longer loads: " << e.what();
    }
}

// Keys are paths relative to the folder in generic form, for example "drive/C/x.txt". The outbox
// subtree is skipped by its first path component, because runs are expected to write there.
std::map<std::string, std::string> FolderContent(const std::filesystem::path& folder) {
    std::map<std::string, std::string> content;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        std::filesystem::path relative = std::filesystem::relative(entry.path(), folder);
        if (!entry.is_regular_file() || *relative.begin() == "outbox") {
            continue;
        }
        std::ifstream file(entry.path(), std::ios::binary);
        content[relative.generic_string()] = {std::istreambuf_iterator<char>(file),
                                              std::istreambuf_iterator<char>()};
    }
    return content;
}

namespace {

// The command line and the machine variable become environment variables only when they hold a
// value.
struct ProgramOptions {
    std::vector<std::string> arguments;
    std::optional<std::string> commandLine;      // ORBHELM_COMMAND_LINE
    std::optional<std::string> machineVariable;  // ORBHELM_MACHINE; none: not set
    RunSettings settings;
};

// Starts the program, its standard error going to `errors`; the id of its process.
pid_t Start(const ProgramOptions& options, const std::filesystem::path& errors) {
    // Inherited ORBHELM_ variables are dropped so the tester's own settings never reach the run;
    // the ones built here and settings.environment are then appended, the settings last.
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        std::string entry = *variable;
        if (!entry.starts_with("ORBHELM_")) {
            environment.push_back(entry);
        }
    }
    if (options.machineVariable) {
        environment.push_back("ORBHELM_MACHINE=" + *options.machineVariable);
    }
    if (options.commandLine) {
        environment.push_back("ORBHELM_COMMAND_LINE=" + *options.commandLine);
    }
    environment.insert(environment.end(), options.settings.environment.begin(),
                       options.settings.environment.end());
    std::vector<std::string> arguments = {options.settings.program.string()};
    arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());

    // argv and envp point into the strings of arguments and environment, so those vectors must
    // outlive the posix_spawn call.
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only descriptor 2 is redirected; standard input and output are inherited. O_TRUNC makes a
    // reused file hold only this run's errors.
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = 0;
    int spawned =
        posix_spawn(&pid, arguments[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0) << "cannot start " << arguments[0];
    return pid;
}

// The exit status of the process as Linux saw it, -1 when it did not exit.
int Finish(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A process ended by a signal, as after Kill, reports -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each run reads back only its own records: the outbox's files are removed, links left alone.
void ClearOutbox(const MachineCopy& machine) {
    // Links are left in place, so a test that put a link in the outbox still has the run meet and
    // refuse it.
    std::filesystem::path outbox = machine.path() / "outbox";
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(outbox))) {
        return;
    }
    for (const auto& entry : std::filesystem::directory_iterator(outbox)) {
        if (std::filesystem::is_regular_file(entry.symlink_status())) {
            std::filesystem::remove(entry.path());
        }
    }
}

ProgramRun Run(const MachineCopy& machine, const ProgramOptions& options) {
    ClearOutbox(machine);
    // The error file sits beside the folder, not inside it, so it never shows up in the folder's
    // snapshots.
    std::filesystem::path errors = machine.path().string() + ".stderr";
    ProgramRun run;
    run.processStatus = Finish(Start(options, errors));
    std::stringstream standardError;
    standardError << std::ifstream(errors).rdbuf();
    run.standardError = standardError.str();
    std::filesystem::remove(errors);
    // The outbox was cleared: what it holds is this run's, also when a file the run used was
    // refused half way.
    std::vector<nlohmann::json> runs = ReadOutbox(machine, "runs");
    // The recorded code can differ from the process status: a -holdqueue run records -1 while its
    // process exits with 255. When there is no record, as when a run is refused, this equals the
    // process status, for example 125.
    run.exitCode = runs.empty() ? run.processStatus : runs.back()["exitCode"].get<int32_t>();
    for (const nlohmann::json& record : ReadOutbox(machine, "debug")) {
        // Each debug record's text is converted to UTF-16 so that Traced can search it.
        run.trace.push_back(Utf16(record["text"]));
    }
    run.commands = ReadOutbox(machine, "commands");
    return run;
}

}  // namespace

ProgramRun RunProgram(const MachineCopy& machine, const std::vector<std::string>& arguments) {
    // RunProgram passes arguments directly and points ORBHELM_MACHINE at the copy; RunCommandLine
    // passes the whole line through ORBHELM_COMMAND_LINE instead.
    return Run(machine, {arguments, std::nullopt, machine.path().string(), {}});
}

ProgramRun RunCommandLine(const MachineCopy& machine, const std::string& commandLine,
                          const RunSettings& settings) {
    return Run(machine, {{}, commandLine, machine.path().string(), settings});
}

ProgramRun RunOnEmptyPc(const MachineCopy& scratch, const std::vector<std::string>& arguments) {
    // ORBHELM_MACHINE is left unset.
    return Run(scratch, {arguments, std::nullopt, std::nullopt, {}});
}

ProgramRun RunWithMachineVariable(const MachineCopy& scratch, const std::string& value,
                                  const std::vector<std::string>& arguments) {
    return Run(scratch, {arguments, std::nullopt, value, {}});
}

// Every run is started before any is waited for, so they contend for the folder. Statuses come
// back in the order given, and the outbox is not cleared between them.
std::vector<int> RunTogether(const MachineCopy& machine,
                             const std::vector<std::vector<std::string>>& runs) {
    std::vector<std::unique_ptr<StartedRun>> started;
    for (const std::vector<std::string>& arguments : runs) {
        started.push_back(std::make_unique<StartedRun>(machine, arguments));
    }
    std::vector<int> statuses;
    for (const auto& run : started) {
        statuses.push_back(run->Wait());
    }
    return statuses;
}

StartedRun::StartedRun(const MachineCopy& machine, const std::vector<std::string>& arguments)
    : StartedRun(machine, arguments, std::nullopt) {}

StartedRun::StartedRun(const MachineCopy& machine, const std::vector<std::string>& arguments,
                       const std::optional<std::string>& commandLine)
    : errors_(machine.path().string() + ".stderr" + std::to_string(counter++)) {
    pid_ = Start({arguments, commandLine, machine.path().string(), {}}, errors_);
}

std::unique_ptr<StartedRun> StartedRun::WithCommandLine(const MachineCopy& machine,
                                                        const std::string& commandLine) {
    return std::unique_ptr<StartedRun>(new StartedRun(machine, {}, commandLine));
}

// Waiting first leaves no unreaped child behind; the error file is removed without being read.
StartedRun::~StartedRun() {
    Wait();
    std::filesystem::remove(errors_);
}

// Polls without blocking. Once the process is reaped its status is cached, so waitpid is never
// called again for that pid.
bool StartedRun::Finished() {
    int status = 0;
    if (!status_ && waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return status_.has_value();
}

int StartedRun::Wait() {
    if (!status_) {
        status_ = Finish(pid_);
    }
    return *status_;
}

// The signal is sent only while the status is unknown; the killed run then reports -1 through
// Wait.
int StartedRun::Kill() {
    if (!status_) {
        kill(pid_, SIGKILL);
    }
    return Wait();
}

}  // namespace orbhelm::test
