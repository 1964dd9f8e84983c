// What a run changes on the simulated PC reaches the machine folder before the program can
// report it: a run that stops right after an event, a storage item or a program start (the
// test never saves the machine, as a killed run never does) leaves the change in the folder.
// Also: a stopped run's temporary files go with the next run, and the drive and the storage
// never lead to the folder's own files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "broadcom/bmapi.h"
#include "common/text.h"
#include "platform/agent_event_object.h"
#include "platform/host/host_services.h"
#include "platform/host/machine/machine_folder.h"
#include "support/wmi_connection.h"
#include "task/agent_extension_library.h"

namespace orbhelm::platform::host {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// The same code as the installProduct effect of setup.exe in programs.json; the program test looks
// it up in products.json.
constexpr char16_t kProductCode[] = u"{6B1F2A3C-4D5E-4F60-8A7B-9C0D1E2F3A4B}";

// Reads the whole file in binary mode; a file that cannot be opened reads as an empty string.
std::string Contents(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}
// Parses with nlohmann::json, which throws on malformed or empty text.
json JsonIn(const fs::path& file) { return json::parse(Contents(file)); }

class WriteBackTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A folder per process and per test, so tests and concurrent runs never share one.
        folder_ = fs::temp_directory_path() /
                  ("orbhelm-write-back-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // SetUp is also called again inside test loops; clearing first gives each of those calls a
        // fresh folder.
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "storage");
        fs::create_directories(folder_ / "drive" / "C");
        // A minimal machine folder: an install directory in the registry, a WMI instance "A" with
        // Enable false, one adapter with config "30 00 ff ff", a named event, a service "Agent",
        // and two programs, one of which installs a product.
        Write("machine.json", R"({"format": 1})");
        Write("registry.json", R"({"HKLM\\SOFTWARE\\Brenlow\\Brenlow Agent":
            {"InstallDir": {"type": "REG_SZ", "data": "C:\\Agent\\"}}})");
        Write("agent.json", "{}");
        Write("agent-extension.json", "{}");
        Write("wmi.json", R"({"namespaces": {"root\\CIMV2": {"classes": {"Vendor_Setting": {
            "properties": {"Name": {"type": "string", "key": true}, "Enable": {"type": "boolean"}},
            "instances": [{"Name": "A", "Enable": false}]}}}}})");
        Write("bmapi.json", R"({"adapters": [{"capabilities": 5, "config": "30 00 ff ff"}]})");
        Write("named-objects.json", R"({"events": [{"name": "BrcmMgmtAgent"}]})");
        Write("services.json", R"({"services": {"Agent": {"imagePath": "C:\\Agent\\agent.exe"}}})");
        Write("programs.json", R"([
            {"image": "plain.exe"},
            {"image": "setup.exe", "effects": [{"installProduct": "{6B1F2A3C-4D5E-4F60-8A7B-9C0D1E2F3A4B}",
                                                "versionString": "2.0"}]}])");
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Binary mode keeps the text byte for byte; the temporary stream is closed at the end of the
    // statement, so the file is complete when Write returns.
    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(folder_ / name, std::ios::binary) << text;
    }
    std::string Read(const std::string& name) const { return Contents(folder_ / name); }
    json ReadJson(const std::string& name) const { return json::parse(Read(name)); }

    fs::path folder_;
};

// A base class so the machine is loaded from the folder before UnsavedRun's members are built,
// since bases are built before members.
struct LoadedMachine {
    explicit LoadedMachine(const fs::path& folder) { LoadMachineFolder(folder, machine); }
    Machine machine;
};

// The machine loaded from the folder with the host backend installed; never saved, as a run
// that is killed never is.
class UnsavedRun : private LoadedMachine {
public:
    // host_ is built on the loaded machine, then installed_ from its services; declared in that
    // order, installed_ is also destroyed before host_.
    explicit UnsavedRun(const fs::path& folder)
        : LoadedMachine(folder), host_(LoadedMachine::machine, {}), installed_(host_.services()) {}
    Machine& machine() { return LoadedMachine::machine; }

private:
    HostServices host_;
    ScopedServices installed_;
};

// Returns the creation error unchanged if the sender cannot be made; otherwise it returns the
// send's answer.
HResult PostEvent() {
    std::unique_ptr<ComInterface> sender;
    HResult created =
        com().CoCreateInstance(kClsidAgentEventClient, 0, kIidAgentEventSender, sender);
    if (created != hresult::kOk) {
        return created;
    }
    return sender->CallWithTwoStrings(kSendEventEntry, u"event class", u"<body/>");
}

Status WriteResult() {
    return AgentExtensionLibrary(false).WriteStorageItem(u"result.xml", u"<results/>");
}

Status StartProgram(const std::u16string& commandLine) {
    std::unique_ptr<ProcessHandle> started;
    return process().CreateProcess(nullptr, commandLine, 0, {}, started);
}

// One kind of change. make performs it during a run, and kept reads the folder and fills seen with
// what it found, for the failure message.
struct Change {
    const char* name;
    std::function<void()> make;
    std::function<bool(const fs::path&, std::string&)> kept;  // false: not in the folder
};

TEST_F(WriteBackTest, AChangeIsInTheFolderWhenTheRunReportsAnything) {
    const Change changes[] = {
        {"a WMI property put",
         [] {
             Variant readBack;
             WmiConnection wmi;
             ASSERT_TRUE(wmi.PutValue(u"root\\CIMV2", u"Vendor_Setting", u"Enable",
                                      Variant::Bool(true), u"Name", u"A", readBack));
         },
         [](const fs::path& folder, std::string& seen) {
             json wmi = JsonIn(folder / "wmi.json");
             json instance =
                 wmi["namespaces"]["root\\CIMV2"]["classes"]["Vendor_Setting"]["instances"][0];
             seen = instance.dump();
             return instance["Enable"] == true;
         }},
        {"a WMI instance added",
         [] {
             WmiConnection wmi;
             ASSERT_TRUE(wmi.ConnectAndSelect(u"root\\CIMV2", u"Vendor_Setting"));
             ASSERT_TRUE(wmi.PutProperty(u"Name", Variant::Bstr(u"B")));
             ASSERT_TRUE(wmi.PutInstance());
         },
         [](const fs::path& folder, std::string& seen) {
             json instances = JsonIn(
                 folder /
                 "wmi.json")["namespaces"]["root\\CIMV2"]["classes"]["Vendor_Setting"]["instances"];
             seen = instances.dump();
             return instances.size() == 2 && instances[1]["Name"] == "B";
         }},
        {"a DASH configuration written",
         [] {
             BMApi api;
             ASSERT_TRUE(api.Initialize());
             uint8_t blob[] = {0x30, 0x04, 0xAA};
             ASSERT_EQ(api.WriteMgmtConfig(1, blob, 3), bmapi_status::kSuccess);
         },
         [](const fs::path& folder, std::string& seen) {
             json bmapi = JsonIn(folder / "bmapi.json");
             seen = bmapi.dump();
             // Three bytes written replace the config; the folder keeps it as lower-case hex byte
             // text.
             return bmapi["adapters"][0]["config"] == "30 04 aa";
         }},
        {"the management firmware switched on",
         [] {
             BMApi api;
             ASSERT_TRUE(api.Initialize());
             ASSERT_EQ(api.EnableFirmware(1), bmapi_status::kSuccess);
         },
         [](const fs::path& folder, std::string& seen) {
             json bmapi = JsonIn(folder / "bmapi.json");
             seen = bmapi.dump();
             return bmapi["adapters"][0]["firmwareEnabled"] == true;
         }},
        {"a named event set",
         [] {
             std::unique_ptr<NamedEvent> event;
             ASSERT_EQ(syncObjects().OpenEvent(event_access::kModifyState, false, u"BrcmMgmtAgent",
                                               event),
                       error::kSuccess);
             ASSERT_EQ(event->Set(), error::kSuccess);
         },
         [](const fs::path& folder, std::string& seen) {
             json objects = JsonIn(folder / "named-objects.json");
             seen = objects.dump();
             return objects["events"][0]["signalled"] == true;
         }},
        {"a service started",
         [] {
             std::unique_ptr<ServiceDatabase> database;
             std::unique_ptr<Service> service;
             ASSERT_EQ(serviceManager().OpenSCManager(0, database), error::kSuccess);
             ASSERT_EQ(database->OpenService(u"Agent", 0, service), error::kSuccess);
             ASSERT_EQ(service->Start(), error::kSuccess);
         },
         [](const fs::path& folder, std::string& seen) {
             json services = JsonIn(folder / "services.json");
             seen = services.dump();
             return services["services"]["Agent"]["state"] == "running";
         }},
    };
    // Each report is converted to a uint32, and the test expects 0 from every one.
    struct Report {
        const char* name;
        std::function<uint32_t()> report;
    };
    const Report reports[] = {
        {"an event posted", [] { return static_cast<uint32_t>(PostEvent()); }},
        {"a storage item written", [] { return ToCode(WriteResult()); }},
        {"a program started", [] { return ToCode(StartProgram(u"plain.exe")); }},
        {"an event held in a new file",
         [] {
             // Three bytes to a file that the run creates on the drive.
             const uint8_t body[] = {'<', '/', '>'};
             return ToCode(files().WriteNewFile(u"C:\\held.xml", body));
         }},
    };
    // A snapshot of the four files that the changes touch, compared after the run that changes
    // nothing.
    const std::string pristine =
        Read("wmi.json") + Read("bmapi.json") + Read("named-objects.json") + Read("services.json");
    // Every change is tried with every report, 6 × 4 runs. Each run starts from a fresh folder,
    // and its UnsavedRun is destroyed at the end of the iteration without saving.
    for (const Change& change : changes) {
        for (const Report& report : reports) {
            SCOPED_TRACE(std::string(change.name) + ", then " + report.name);
            SetUp();
            UnsavedRun run(folder_);
            change.make();
            std::string seen;
            // The change must not be in the folder before a report: write-back happens at the
            // report, not at the change.
            EXPECT_FALSE(change.kept(folder_, seen)) << "written before any report: " << seen;
            EXPECT_EQ(report.report(), 0u);
            EXPECT_TRUE(change.kept(folder_, seen)) << seen;
        }
    }
    // A run that changes nothing writes nothing.
    SetUp();
    {
        // Inside a block so the run is gone before the files are compared.
        UnsavedRun run(folder_);
        EXPECT_EQ(PostEvent(), hresult::kOk);
        EXPECT_EQ(WriteResult(), error::kSuccess);
        EXPECT_EQ(StartProgram(u"plain.exe"), error::kSuccess);
    }
    EXPECT_EQ(
        Read("wmi.json") + Read("bmapi.json") + Read("named-objects.json") + Read("services.json"),
        pristine);
}

// What a started program does to the PC stays done, whatever becomes of the run.
TEST_F(WriteBackTest, AProgramsEffectsAreKeptAsItRuns) {
    UnsavedRun run(folder_);
    EXPECT_EQ(StartProgram(u"setup.exe /q"), error::kSuccess);
    ASSERT_TRUE(fs::exists(folder_ / "products.json"));
    EXPECT_EQ(ReadJson("products.json")[ToUtf8(kProductCode)]["versionString"], "2.0");
}

// Many changes between two reports are written at the report, once; an instance added before
// one report and changed before the next stays one instance.
TEST_F(WriteBackTest, ChangesAreWrittenAtTheReportOnceForAll) {
    UnsavedRun run(folder_);
    // The file's write time before the puts; none of the 50 puts may change it.
    fs::file_time_type before = fs::last_write_time(folder_ / "wmi.json");
    auto instances = [&] {
        return ReadJson(
            "wmi.json")["namespaces"]["root\\CIMV2"]["classes"]["Vendor_Setting"]["instances"];
    };
    WmiConnection wmi;
    // Adds 50 instances named N0 to N49, with Enable true for even i, so N49's Enable is false.
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(wmi.ConnectAndSelect(u"root\\CIMV2", u"Vendor_Setting"));
        ASSERT_TRUE(wmi.PutProperty(u"Name", Variant::Bstr(u"N" + FromUtf8(std::to_string(i)))));
        ASSERT_TRUE(wmi.PutProperty(u"Enable", Variant::Bool(i % 2 == 0)));
        ASSERT_TRUE(wmi.PutInstance());
    }
    EXPECT_EQ(fs::last_write_time(folder_ / "wmi.json"), before);
    EXPECT_EQ(instances().size(), 1u);
    // The first report writes all 50 added instances at once, making 51 in the file.
    EXPECT_EQ(PostEvent(), hresult::kOk);
    ASSERT_EQ(instances().size(), 51u);
    EXPECT_EQ(instances()[50]["Name"], "N49");

    Variant readBack;
    // Changes the instance added last: N49's Enable goes from false to true.
    ASSERT_TRUE(wmi.PutValue(u"root\\CIMV2", u"Vendor_Setting", u"Enable", Variant::Bool(true),
                             u"Name", u"N49", readBack));
    EXPECT_EQ(WriteResult(), error::kSuccess);
    json written = instances();
    ASSERT_EQ(written.size(), 51u);
    // The change lands on the same instance written at the first report rather than adding a 52nd.
    EXPECT_EQ(written[50], json({{"Name", "N49"}, {"Enable", true}}));
    // A full save afterwards gives the same instances as the report wrote.
    SaveMachineFolder(run.machine());
    EXPECT_EQ(instances(), written);
}

// A change that the folder cannot take is never reported: the report fails.
TEST_F(WriteBackTest, AChangeTheFolderCannotTakeFailsTheReport) {
    UnsavedRun run(folder_);
    BMApi api;
    ASSERT_TRUE(api.Initialize());
    // Leaves a firmware change that the next report must write to bmapi.json.
    ASSERT_EQ(api.EnableFirmware(1), bmapi_status::kSuccess);
    fs::remove(folder_ / "bmapi.json");
    // A directory in place of bmapi.json, so the pending write cannot succeed.
    fs::create_directory(folder_ / "bmapi.json");
    EXPECT_EQ(PostEvent(), hresult::kFail);
    EXPECT_EQ(WriteResult(), error::kAccessDenied);
    EXPECT_EQ(StartProgram(u"plain.exe"), error::kAccessDenied);
    // None of the three failed reports reached the outbox or the storage.
    EXPECT_TRUE(run.machine().outbox.events().empty());
    EXPECT_TRUE(run.machine().outbox.commands().empty());
    EXPECT_FALSE(fs::exists(folder_ / "storage" / "result.xml"));

    fs::remove(folder_ / "bmapi.json");
    Write("bmapi.json", R"({"adapters": [{"capabilities": 5, "config": "30 00 ff ff"}]})");
    // With the file back, the same pending change is written by the next report.
    EXPECT_EQ(PostEvent(), hresult::kOk);
    EXPECT_EQ(ReadJson("bmapi.json")["adapters"][0]["firmwareEnabled"], true);
}

// A run killed while it replaced a file left the temporary file; the next run removes every
// one, wherever it lies, and nothing else.
TEST_F(WriteBackTest, TheTemporaryFilesOfAStoppedRunAreRemoved) {
    struct Place {
        std::string path;
        bool removed;
    };
    fs::create_directories(folder_ / "drive" / "C" / "ProgramData" / "Logs");
    fs::create_directories(folder_ / "data");
    // A relative link inside the folder to the data directory, beside the stale files.
    fs::create_symlink("data", folder_ / "linked");
    // Only dot-prefixed names with digits between "orbhelm-" and ".new" go. Empty or non-digit
    // numbers, a missing dot, another prefix or an extra suffix are kept.
    const Place places[] = {
        {".orbhelm-4242.new", true},
        {"storage/.orbhelm-17.new", true},
        {"drive/C/ProgramData/Logs/.orbhelm-4194304.new", true},
        {"data/.orbhelm-99.new", true},
        {".orbhelm-.new", false},
        {".orbhelm-12x.new", false},
        {"storage/orbhelm-17.new", false},
        {".wmi.json.4242.new", false},
        {"drive/C/ProgramData/.orbhelm-5.new.txt", false},
    };
    for (const Place& place : places) {
        Write(place.path, "partial");
    }
    fs::create_directory(folder_ / "drive" / "C" / ".orbhelm-6.new");  // a folder: not ours
    fs::create_symlink("../machine.json", folder_ / "data" / ".orbhelm-7.new");  // a link: kept

    // Loading the run does the cleanup; no call is made after it.
    UnsavedRun run(folder_);
    for (const Place& place : places) {
        EXPECT_EQ(fs::exists(folder_ / place.path), !place.removed) << place.path;
    }
    EXPECT_TRUE(fs::is_directory(folder_ / "drive" / "C" / ".orbhelm-6.new"));
    EXPECT_TRUE(fs::is_symlink(folder_ / "data" / ".orbhelm-7.new"));
    // The link named like a temporary file is kept, and the file it leads to is unchanged.
    EXPECT_EQ(Read("machine.json"), R"({"format": 1})");
}

// The drive and the storage are the program's; the folder's own files are not: a path in them
// that leads there is refused, before the run or when the link appears during it.
TEST_F(WriteBackTest, TheDriveAndTheStorageNeverLeadToTheFolderOwnFiles) {
    struct Case {
        std::string link;                   // made inside the folder
        std::string target;                 // where it leads
        std::function<Status()> operation;  // during the run, through the link
    };
    // Each factory captures the path by value because the returned lambda outlives the call that
    // made it.
    auto writeFile = [](std::u16string path) {
        return [path] {
            const char text[] = "changed";
            return files().WriteWholeFile(
                path, std::span(reinterpret_cast<const uint8_t*>(text), sizeof text - 1));
        };
    };
    auto readFile = [](std::u16string path) {
        return [path] {
            std::vector<uint8_t> data;
            uint64_t size = 0;
            return files().ReadFile(path, 1024, data, size);
        };
    };
    auto writeItem = [](std::u16string name) {
        return [name] { return AgentExtensionLibrary(false).WriteStorageItem(name, u"changed"); };
    };
    // Targets are relative to the link's own directory; one starting with '/' is made absolute
    // inside the canonical folder below.
    const Case cases[] = {
        {"drive/C/machine.json", "../../machine.json", writeFile(u"C:\\machine.json")},
        {"drive/C/wmi.json", "/wmi.json", readFile(u"C:\\wmi.json")},
        {"drive/C/Logs", "../../outbox", writeFile(u"C:\\Logs\\events.jsonl")},
        {"drive/C/Logs", "../../outbox/", writeFile(u"C:\\Logs\\runs.jsonl")},
        {"drive/C/Up", "../..", writeFile(u"C:\\Up\\registry.json")},
        {"drive/C/Up", "../../drive/..", writeFile(u"C:\\Up\\outbox\\debug.jsonl")},
        {"storage/result.xml", "../machine.json", writeItem(u"result.xml")},
        {"storage/result.xml", "../outbox/events.jsonl", writeItem(u"result.xml")},
        {"storage", ".", writeItem(u"services.json")},
        {"storage", "outbox", writeItem(u"events.jsonl")},
    };
    // Each link is tried twice: made before loading, where LoadMachineFolder must refuse it, and
    // made during a run, where the operation through it must be refused.
    for (bool duringTheRun : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.link + " -> " + c.target + (duringTheRun ? ", during the run" : ""));
            SetUp();
            // The outbox is created so the links that lead into it have a real target, and its
            // events file is part of the snapshot.
            fs::create_directories(folder_ / "outbox");
            Write("outbox/events.jsonl", "");
            const std::string pristine = Read("machine.json") + Read("registry.json") +
                                         Read("services.json") + Read("outbox/events.jsonl");
            std::string target =
                c.target.starts_with('/') ? fs::canonical(folder_).string() + c.target : c.target;
            auto makeLink = [&] {
                // storage and drive/C/Logs may already exist as real directories or files; they
                // are removed so the link can take the path.
                fs::remove_all(folder_ / c.link);
                fs::create_symlink(target, folder_ / c.link);
            };
            if (!duringTheRun) {
                makeLink();
                Machine machine;
                try {
                    LoadMachineFolder(folder_, machine);
                    ADD_FAILURE() << "the folder was not refused";
                } catch (const MachineFolderError& e) {
                    std::string message = e.what();
                    // The error must name the link's path followed by this phrase.
                    EXPECT_NE(message.find((folder_ / c.link).string() + ": a link that leads to "
                                                                         "the machine folder"),
                              std::string::npos)
                        << message;
                }
            } else {
                UnsavedRun run(folder_);
                makeLink();
                EXPECT_EQ(c.operation(), error::kAccessDenied);
            }
            // Either way, the folder's own files and the outbox are byte for byte as before.
            EXPECT_EQ(Read("machine.json") + Read("registry.json") + Read("services.json") +
                          Read("outbox/events.jsonl"),
                      pristine);
        }
    }
}

}  // namespace
}  // namespace orbhelm::platform::host
