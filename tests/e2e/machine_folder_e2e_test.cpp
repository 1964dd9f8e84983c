// Broken, hostile and shared machine folders, as a developer or a second run meets them: every
// fault is a refusal, before the run or at the broken file's first use, nothing outside the
// folder is reached, and runs on one folder at once leave every file whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "e2e/program_run.h"

namespace orbhelm::test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

constexpr int kRefused = 125;

std::string Contents(const fs::path& file) {
    std::stringstream text;
    text << std::ifstream(file, std::ios::binary).rdbuf();
    return text.str();
}

// A refusal is one line naming the file and the fault, short whatever the file held.
void ExpectRefusal(const ProgramRun& run, const std::string& file, const std::string& fault,
                   const std::string& name) {
    EXPECT_EQ(run.processStatus, kRefused) << name;
    const std::string& line = run.standardError;
    EXPECT_TRUE(line.starts_with("orbhelm: machine folder refused: ")) << name << ": " << line;
    EXPECT_EQ(line.find('\n'), line.size() - 1) << name << ": " << line;
    EXPECT_LT(line.size(), 600u) << name;
    EXPECT_NE(line.find(file + ": "), std::string::npos) << name << ": " << line;
    EXPECT_NE(line.find(fault), std::string::npos) << name << ": " << line;
}

const char kSmbiosFileRepository[] = R"({"namespaces": {"root\\WMI": {"classes": {
    "MSSmBios_RawSMBiosTables": {
      "properties": {"InstanceName": {"type": "string", "key": true},
                     "SMBiosData": {"type": "uint8[]"}},
      "instances": [{"InstanceName": "SMBiosData", "SMBiosData": {"file": "smbios.bin"}}]}}}}})";

const char kProgram[] =
    "\"C:\\Program Files\\Brenlow\\Brenlow Agent\\Plugins\\OOB\\Orbhelm64.exe\" ";

// A run that meets a broken file: machine.json, the outbox and the links of the folder are
// checked before any run; every other file is read, and refused, when a run first uses it.
struct UsingRun {
    const char* sample;
    const char* arguments;
    bool beforeTheRun;
};
const UsingRun kBeforeAnyRun{"no-management-hardware", "/MODE=DISCOVERY", true};
const UsingRun kDiscovery{"no-management-hardware", "/MODE=DISCOVERY", false};
// The event log of the task's crypto writes local times: the clock.
const UsingRun kCryptoTask{"intel-asf2-secure",
                           "/MODE=TASK /OUT=\"result.xml\" /FILE=\"get-rsp-keys.xml\"", false};
// It starts the installer: the program table.
const UsingRun kSetup{"intel-asf-setup",
                      "/MODE=SETUP /FILE=\"C:\\Program Files\\Brenlow\\Brenlow "
                      "Agent\\Plugins\\OOB\\setup.ini\"",
                      false};

TEST(MachineFolderEndToEnd, BrokenFoldersAreRefused) {
    struct Case {
        const char* name;
        std::function<bool(const fs::path&)> breakFolder;  // false: cannot be built here
        std::string file;                                  // named by the refusal
        std::string fault;
        const UsingRun* run;
    };
    auto write = [](const std::string& name, const std::string& text) {
        return [=](const fs::path& folder) {
            std::ofstream(folder / name, std::ios::binary) << text;
            return true;
        };
    };
    const Case cases[] = {
        {"a number too large for a double", write("machine.json", R"({"format":1e400})"),
         "machine.json", "not valid JSON at line 1, column 15: number overflow parsing \"1e400\"",
         &kBeforeAnyRun},
        {"the same in a comment", write("agent.json", R"({"comment": [-1e400]})"), "agent.json",
         "number overflow", &kDiscovery},
        {"a NUL byte after the document", write("clock.json", std::string("{}\0{", 4)),
         "clock.json", "a NUL byte at line 1, column 3", &kCryptoTask},
        {"a name twice in one object", write("registry.json", R"({"HKLM\\A": {}, "HKLM\\A": {}})"),
         "registry.json", "\"HKLM\\A\" is listed twice", &kDiscovery},
        {"an unterminated string of 4 MB",
         write("programs.json", "[\"" + std::string(4'000'000, 'x')), "programs.json",
         "not valid JSON", &kSetup},
        {"a field name of 4 MB", write("agent.json", "{\"" + std::string(4'000'000, 'n') + "\":1}"),
         "agent.json", "unknown field \"nnnn", &kDiscovery},
        {"a file beyond its limit",
         [](const fs::path& folder) {
             std::ofstream(folder / "heci.json") << "{}";
             fs::resize_file(folder / "heci.json", 16 * 1024 * 1024 + 1);
             return true;
         },
         "heci.json", "larger than the limit of 16777216 bytes", &kDiscovery},
        {"a folder in a file's place",
         [](const fs::path& folder) { return fs::create_directory(folder / "wmi.json"); },
         "wmi.json", "not a regular file but a folder", &kDiscovery},
        {"a loop of links",
         [](const fs::path& folder) {
             fs::create_symlink("clock.json", folder / "clock.json");
             return true;
         },
         "clock.json", "a loop of links", &kCryptoTask},
        {"a FIFO",
         [](const fs::path& folder) { return mkfifo((folder / "heci.json").c_str(), 0644) == 0; },
         "heci.json", "not a regular file but a FIFO", &kDiscovery},
        {"a device",
         [](const fs::path& folder) {
             return mknod((folder / "registry.json").c_str(), S_IFCHR | 0644, makedev(1, 5)) == 0;
         },
         "registry.json", "not a regular file but a character device", &kDiscovery},
        {"/dev/zero behind a link",
         [](const fs::path& folder) {
             fs::create_symlink("/dev/zero", folder / "registry.json");
             return true;
         },
         "registry.json", "a link that leads out of the machine folder (to \"/dev/zero\")",
         &kDiscovery},
        {"an optional file that is a dangling link",
         [](const fs::path& folder) {
             fs::create_symlink("programs.missing", folder / "programs.json");
             return true;
         },
         "programs.json", "a link to a missing file", &kSetup},
        {"the SMBIOS file a folder",
         [&](const fs::path& folder) {
             write("wmi.json", kSmbiosFileRepository)(folder);
             return fs::create_directory(folder / "smbios.bin");
         },
         "smbios.bin", "not a regular file but a folder", &kDiscovery},
        {"the SMBIOS file a FIFO",
         [&](const fs::path& folder) {
             write("wmi.json", kSmbiosFileRepository)(folder);
             return mkfifo((folder / "smbios.bin").c_str(), 0644) == 0;
         },
         "smbios.bin", "not a regular file but a FIFO", &kDiscovery},
        {"outbox a file", write("outbox", "x"), "outbox", "not a folder", &kBeforeAnyRun},
        {"an outbox file a folder",
         [](const fs::path& folder) {
             return fs::create_directories(folder / "outbox" / "events.jsonl");
         },
         "outbox/events.jsonl", "not a regular file but a folder", &kBeforeAnyRun},
        {"runs.jsonl a FIFO",
         [](const fs::path& folder) {
             fs::create_directory(folder / "outbox");
             return mkfifo((folder / "outbox" / "runs.jsonl").c_str(), 0644) == 0;
         },
         "outbox/runs.jsonl", "not a regular file but a FIFO", &kBeforeAnyRun},
        {"REG_QWORD beyond 2^64 - 1",
         write("registry.json",
               R"({"HKLM\\A": {"V": {"type": "REG_QWORD", "data": 18446744073709551616}}})"),
         "registry.json", "expected an integer from 0 to 18446744073709551615", &kDiscovery},
    };
    for (const Case& c : cases) {
        MachineCopy machine(c.run->sample);
        fs::remove(machine.path() / c.file);  // the sample's own file, if it has one
        if (!c.breakFolder(machine.path())) {
            std::cout << "skipped (cannot be built here): " << c.name << "\n";
            continue;
        }
        ProgramRun run = RunCommandLine(machine, kProgram + std::string(c.run->arguments));
        ExpectRefusal(run, (machine.path() / c.file).string(), c.fault, c.name);
        // The run stopped at the refusal: its end is not recorded.
        fs::path runs = machine.path() / "outbox" / "runs.jsonl";
        if (fs::is_regular_file(fs::symlink_status(runs))) {
            EXPECT_EQ(Contents(runs), "") << c.name;
        }
        if (c.run->beforeTheRun) {
            // The run never started: the sample traces every run.
            EXPECT_FALSE(fs::exists(fs::symlink_status(machine.path() / "outbox" / "debug.jsonl")))
                << c.name;
        }
    }
}

// A run reads a file when it first uses its part of the PC: a broken file it never uses does
// not stop it; the run that uses it is refused there, what it reported before being kept, and
// the program it was about to start not started.
TEST(MachineFolderEndToEnd, AFileIsReadWhenARunFirstUsesIt) {
    const std::string broken = "[{\"image\": ";
    MachineCopy discovered("intel-asf-setup");
    discovered.Write("programs.json", broken);
    ProgramRun discovery = RunCommandLine(discovered, kProgram + std::string("/MODE=DISCOVERY"));
    EXPECT_EQ(discovery.processStatus, 0) << discovery.standardError;
    EXPECT_EQ(Contents(discovered.path() / "programs.json"), broken);

    MachineCopy setUp(kSetup.sample);
    setUp.Write("programs.json", broken);
    ProgramRun setup = RunCommandLine(setUp, kProgram + std::string(kSetup.arguments));
    ExpectRefusal(setup, (setUp.path() / "programs.json").string(), "not valid JSON", "setup");
    EXPECT_FALSE(setup.trace.empty());
    EXPECT_TRUE(setup.commands.empty());
}

TEST(MachineFolderEndToEnd, TheMachineVariableIsRefusedWhenItCannotNameAFolder) {
    MachineCopy scratch;
    fs::create_symlink("loop-b", scratch.path() / "loop-a");
    fs::create_symlink("loop-a", scratch.path() / "loop-b");
    const std::string tooLong = scratch.path().string() + "/" + std::string(5000, 'd');
    struct Case {
        std::string value;
        std::string fault;
    };
    const Case cases[] = {
        {"", "ORBHELM_MACHINE is empty"},
        {(scratch.path() / "loop-a").string(), "loop-a: a loop of links"},
        {tooLong, "...: longer than the system allows"},
        {scratch.path() / "machine.json", "machine.json: not a folder"},
    };
    for (const Case& c : cases) {
        ProgramRun run = RunWithMachineVariable(scratch, c.value, {"/MODE=MGMTUPGRADE"});
        EXPECT_EQ(run.processStatus, kRefused) << c.fault;
        EXPECT_NE(run.standardError.find(c.fault), std::string::npos) << run.standardError;
        EXPECT_LT(run.standardError.size(), 400u);
    }
}

// Every file below a folder with its contents, to show that nothing there changed.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        files[entry.path().string()] = entry.is_regular_file() ? Contents(entry.path()) : "/";
    }
    return files;
}

TEST(MachineFolderEndToEnd, NoLinkLeadsOutOfTheFolder) {
    struct Case {
        std::string link;    // in the machine folder
        std::string target;  // in the folder outside
        bool relative;       // the link leads there by "..", else by an absolute path
    };
    const Case cases[] = {
        {"drive/C/ProgramData", "", false},
        {"drive/C/ProgramData/Brenlow", "", false},
        {"drive", "", false},
        {"drive/C/ProgramData", "", true},
        {"drive-security.json", "security.json", false},
        {"outbox", "", true},
        {"outbox/debug.jsonl", "debug.jsonl", false},
        {"outbox/runs.jsonl", "runs.jsonl", true},
        {"smbios.bin", "smbios.bin", false},
        {"wmi.json", "wmi.json", true},
    };
    for (const Case& c : cases) {
        MachineCopy machine("no-management-hardware");
        fs::path outside = machine.path().string() + "-outside";
        fs::remove_all(outside);
        fs::create_directories(outside);
        for (const char* name :
             {"security.json", "debug.jsonl", "runs.jsonl", "smbios.bin", "wmi.json"}) {
            std::ofstream(outside / name) << "{}";
        }
        if (c.link == "smbios.bin") {
            machine.Write("wmi.json", kSmbiosFileRepository);
        }
        fs::path link = machine.path() / c.link;
        fs::remove(link);
        fs::create_directories(link.parent_path());
        fs::path target = outside / c.target;
        fs::create_symlink(c.relative ? target.lexically_relative(link.parent_path()) : target,
                           link);
        std::map<std::string, std::string> before = Snapshot(outside);

        ProgramRun run = RunProgram(machine, {"/MODE=DISCOVERY", "-holdqueue"});
        ExpectRefusal(run, link.string(), "a link that leads out of the machine folder", c.link);
        EXPECT_EQ(Snapshot(outside), before) << c.link;
        fs::remove_all(outside);
    }
}

// The drive and the storage never lead to the folder's own files: a task's result named after
// one of them, or the held events, would overwrite it.
TEST(MachineFolderEndToEnd, NoLinkInTheDriveOrTheStorageLeadsToTheFolderOwnFiles) {
    struct Case {
        std::string link;
        std::string target;
    };
    const Case cases[] = {
        {"storage/result.xml", "../machine.json"},
        {"storage/result.xml", "../outbox/runs.jsonl"},
        {"storage", "."},
        {"storage", "outbox"},
        {"drive/C/ProgramData", "../../outbox"},
        {"drive/C/ProgramData", "../.."},
        {"drive/C/ProgramData/agent.json", "../../../agent.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link + " -> " + c.target);
        MachineCopy machine("intel-asf");
        fs::path link = machine.path() / c.link;
        fs::remove_all(link);
        fs::create_directories(link.parent_path());
        fs::create_symlink(c.target, link);
        std::map<std::string, std::string> before = FolderContent(machine.path());
        ProgramRun run = RunCommandLine(
            machine,
            "\"C:\\Program Files\\Brenlow\\Brenlow Agent\\Orbhelm64.exe\" /MODE=TASK "
            "/FILE=\"get-asf-settings.xml\" /OUT=\"result.xml\"");
        ExpectRefusal(run, link.string(), "a link that leads to the machine folder", c.link);
        EXPECT_EQ(FolderContent(machine.path()), before);
        EXPECT_FALSE(fs::exists(machine.path() / "outbox"));
    }
}

// A link that stays inside the folder is followed: the held event lands where it leads.
TEST(MachineFolderEndToEnd, LinksInsideTheFolderAreFollowed) {
    MachineCopy machine("no-management-hardware");
    fs::create_directories(machine.path() / "shared" / "data");
    fs::create_directories(machine.path() / "drive" / "C");
    fs::create_symlink("../../shared/data", machine.path() / "drive" / "C" / "ProgramData");
    fs::rename(machine.path() / "wmi.json", machine.path() / "shared" / "wmi.json");
    fs::create_symlink(machine.path() / "shared" / "wmi.json", machine.path() / "wmi.json");
    ProgramRun run = RunProgram(machine, {"/MODE=DISCOVERY", "-holdqueue"});
    EXPECT_EQ(run.exitCode, -1) << run.standardError;
    EXPECT_TRUE(fs::is_directory(machine.path() / "shared" / "data" / "Brenlow" /
                                 "Brenlow Out of Band Management" / "HeldEvents"));
}

// A run waits while another holds the folder's lock, and goes on once it is free.
TEST(MachineFolderEndToEnd, ARunWaitsForTheFolder) {
    MachineCopy machine("no-management-hardware");
    int folder = open(machine.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(flock(folder, LOCK_EX), 0);
    StartedRun run(machine, {"/MODE=MGMTUPGRADE"});
    for (int i = 0; i < 20; ++i) {
        usleep(25'000);
        EXPECT_FALSE(run.Finished()) << "the run did not wait for the lock";
    }
    EXPECT_FALSE(fs::exists(machine.path() / "outbox"));
    close(folder);
    EXPECT_EQ(run.Wait(), 0);
    EXPECT_EQ(ReadOutbox(machine, "runs").size(), 1u);
}

// Two runs at once on one folder, again and again: each waits for the folder, so that every
// run is recorded, every held event kept, and every file the runs write stays whole.
TEST(MachineFolderEndToEnd, RunsOnOneFolderAtOnceTakeTurns) {
    constexpr int kRounds = 15;
    MachineCopy machine("no-management-hardware");
    for (int round = 0; round < kRounds; ++round) {
        std::vector<int> statuses = RunTogether(machine, {{"/MODE=DISCOVERY", "-holdqueue"},
                                                          {"/MODE=DISCOVERY", "-holdqueue"},
                                                          {"/MODE=DISCOVERY"}});
        EXPECT_EQ(statuses, (std::vector<int>{255, 255, 0})) << "round " << round;
    }
    std::vector<nlohmann::json> runs = ReadOutbox(machine, "runs");
    ASSERT_EQ(runs.size(), 3u * kRounds);
    int held = 0;
    for (const nlohmann::json& record : runs) {
        held += record["exitCode"] == -1;
        EXPECT_TRUE(record["exitCode"] == -1 || record["exitCode"] == 0) << record;
    }
    EXPECT_EQ(held, 2 * kRounds);
    EXPECT_EQ(ReadOutbox(machine, "events").size(), static_cast<size_t>(kRounds));
    EXPECT_FALSE(ReadOutbox(machine, "debug").empty());

    nlohmann::json security =
        nlohmann::json::parse(Contents(machine.path() / "drive-security.json"));
    EXPECT_EQ(security.size(), 1u);
    fs::path heldEvents = machine.path() / "drive" / "C" / "ProgramData" / "Brenlow" /
                          "Brenlow Out of Band Management" / "HeldEvents";
    int files = 0;
    for (const auto& entry : fs::directory_iterator(heldEvents)) {
        std::string bytes = Contents(entry.path());
        EXPECT_TRUE(bytes.starts_with("\xff\xfe<\0b\0o\0d\0y\0>\0"s)) << entry.path();
        EXPECT_TRUE(bytes.ends_with("<\0/\0b\0o\0d\0y\0>\0"s)) << entry.path();
        ++files;
    }
    EXPECT_EQ(files, 2 * kRounds);
    for (const auto& entry : fs::directory_iterator(machine.path())) {
        EXPECT_FALSE(entry.path().filename().string().ends_with(".new")) << entry.path();
    }
}

}  // namespace
}  // namespace orbhelm::test
