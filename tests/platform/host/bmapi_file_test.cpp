// bmapi.json and named-objects.json: what the loader takes and refuses, how the library
// stand-in is found, and what a run writes back.
#include <gtest/gtest.h>

#include <fstream>

#include "broadcom/bmapi.h"
#include "common/text.h"
#include "platform/host/host_services.h"
#include "platform/host/machine/json_field.h"
#include "platform/host/machine/machine_folder.h"

namespace orbhelm::platform::host {
namespace {

// Fixture: each test gets a fresh folder of its own under the temp directory that holds only
// machine.json with format 1, and the folder is removed after the test.
class BmapiFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name go into the folder name so that concurrent runs and
        // different tests never read each other's files.
        folder_ = std::filesystem::temp_directory_path() /
                  ("orbhelm-bmapi-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clearing first drops whatever an earlier run that stopped midway left behind, so a test
        // only ever sees the files it writes.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        Write("machine.json", R"({"format": 1})");
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    void Write(const std::string& name, const std::string& text) {
        // Binary mode writes the text byte for byte, with no newline translation, so Read and the
        // loader see exactly what a test wrote.
        std::ofstream(folder_ / name, std::ios::binary) << text;
    }
    std::string Read(const std::string& name) {
        std::ifstream file(folder_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    std::filesystem::path folder_;
};

TEST_F(BmapiFileTest, LoadsTheLibraryAndItsAdapters) {
    // Only three bytes are given, yet the loaded table is expected to be 1604 bytes long with
    // these bytes at its start.
    Write("asf.bin", std::string("\x08\x01\x02", 3));
    // A status given as a list stays a list, and a single number becomes a one-element list. The
    // first adapter has no handle, while the second gives handle 9 and nothing else.
    Write("bmapi.json", R"({
      "version": "7.10.3",
      "statuses": {"BmapiInitializeEx": 0, "BmapiGetNumPhyNicEx": 0},
      "adapters": [
        {"name": "Broadcom NetXtreme", "asfText": "BCM5761", "driverLoaded": false,
         "driverVersion": "12.4.14.3", "capabilities": 5, "firmwareEnabled": true, "flags": 1,
         "asfTable": {"file": "asf.bin"}, "config": "30 04", "configLength": 4,
         "statuses": {"BmapiGetMgmtConfigLength": [0, 57], "control": 3}},
        {"handle": 9, "nicType": 3}
      ]})");
    Machine machine;
    LoadMachineFolder(folder_, machine);
    const BroadcomLibrary& library = machine.bmapi;
    EXPECT_TRUE(library.present);
    EXPECT_EQ(library.version, (std::array<uint32_t, 3>{7, 10, 3}));
    ASSERT_EQ(library.adapters.size(), 2u);
    const BroadcomAdapter& first = library.adapters[0];
    // The first adapter names no handle and reads back with handle 1.
    EXPECT_EQ(first.handle, 1u);
    EXPECT_EQ(first.name, "Broadcom NetXtreme");
    EXPECT_FALSE(first.driverLoaded);
    EXPECT_EQ(first.driverVersion, (std::array<uint32_t, 4>{12, 4, 14, 3}));
    // The three-byte file fills a table 1604 bytes long, and byte 2 still holds the file's 0x02.
    EXPECT_EQ(first.asfTable.size(), 1604u);
    EXPECT_EQ(first.asfTable[2], 2);
    // configLength 4 with a two-byte config pads the tail with 0xFF: 30 04 becomes 30 04 FF FF.
    EXPECT_EQ(first.config, (std::vector<uint8_t>{0x30, 0x04, 0xFF, 0xFF}));
    EXPECT_EQ(first.statuses.byCall.at(BmapiCall::GetMgmtConfigLength),
              (std::vector<uint32_t>{0, 57}));
    EXPECT_EQ(first.statuses.byCall.at(BmapiCall::Control), std::vector<uint32_t>{3});
    EXPECT_EQ(library.adapters[1].handle, 9u);
    EXPECT_EQ(library.adapters[1].nicType, 3u);
    // An adapter that gives no config loads with an empty one, not one padded to any length.
    EXPECT_TRUE(library.adapters[1].config.empty());
}

TEST_F(BmapiFileTest, RefusesABrokenLibrary) {
    struct Case {
        std::string text;
        std::string fault;
    };
    // Each text breaks a single rule. Library statuses take only library calls, and adapter
    // statuses refuse a library call such as BmapiInitializeEx. Handles start at 1 and may not
    // repeat. configLength may not be shorter than the config. Names must be printable ASCII. A
    // file reference must stay inside the folder and may carry no other field. Unknown fields are
    // refused at every level.
    const Case cases[] = {
        {R"({"version": "7.10"})", "\"version\": expected 3 numbers joined by dots"},
        {R"({"statuses": {"BmapiGetPhyNic": 1}})",
         "\"statuses\".\"BmapiGetPhyNic\": not a call of the library itself"},
        {R"({"adapters": [{"statuses": {"BmapiInitializeEx": 1}}]})", "not a call on an adapter"},
        {R"({"adapters": [{"handle": 0}]})", "\"handle\": expected an integer from 1"},
        {R"({"adapters": [{"statuses": {"control": []}}]})",
         "\"control\": expected a status or a list of statuses"},
        {R"({"adapters": [{"handle": 2}, {"handle": 2}]})", "the handle 2 is given twice"},
        {R"({"adapters": [{"config": "01 02 03", "configLength": 2}]})",
         "\"configLength\": shorter than the configuration given"},
        {R"({"adapters": [{"name": "caf\u00e9"}]})", "\"name\": expected printable ASCII"},
        {R"({"adapters": [{"config": {"file": "../x"}}]})",
         "expected the name of a file inside the machine folder"},
        {R"({"adapters": [{"config": {"file": "a", "offset": 2}}]})", "unknown field \"offset\""},
        {R"({"adapters": [{"driverVersion": "1.2.3"}]})", "expected 4 numbers joined by dots"},
        {R"({"adapter": []})", "unknown field \"adapter\""},
    };
    // Every text is loaded on its own. When a text loads without a throw, refusal stays empty and
    // both checks below fail, which is how a text that should have been refused shows up.
    for (const Case& c : cases) {
        Write("bmapi.json", c.text);
        std::string refusal;
        try {
            Machine machine;
            LoadMachineFolder(folder_, machine);
        } catch (const MachineFolderError& e) {
            refusal = e.what();
        }
        // A refusal must begin with the path of bmapi.json and ": ", so the message points at the
        // file at fault.
        EXPECT_NE(refusal.find((folder_ / "bmapi.json").string() + ": "), std::string::npos)
            << refusal;
        EXPECT_NE(refusal.find(c.fault), std::string::npos) << c.text << " gave " << refusal;
    }
    // bmapi.json is reset to an empty object so that only the duplicate event name in
    // named-objects.json can cause the throw.
    Write("bmapi.json", "{}");
    Write("named-objects.json", R"({"events": [{"name": "E"}, {"name": "E"}]})");
    EXPECT_THROW(
        {
            Machine machine;
            LoadMachineFolder(folder_, machine);
        },
        MachineFolderError);
}

// A mutex that another program holds makes every wait time out; the others are granted. None
// of them is written back.
TEST_F(BmapiFileTest, NamedMutexesHeldByOtherPrograms) {
    const std::string objects =
        R"({"mutexes": [{"name": "CELOGMUTEX", "held": true}, {"name": "Free"}]})";
    Write("named-objects.json", objects);
    {
        Machine machine;
        LoadMachineFolder(folder_, machine);
        // ScopedServices makes syncObjects() reach this machine's HostServices until the end of
        // the block.
        HostServices host(machine, {});
        ScopedServices installed(host.services());
        const uint32_t access = mutex_access::kSynchronize | mutex_access::kModifyState;
        // Names match case-sensitively, so only the exact held name times out. A name missing from
        // the file, such as New, is created and granted.
        const std::pair<std::u16string, uint32_t> cases[] = {
            {u"CELOGMUTEX", wait::kTimeout},
            {u"celogmutex", wait::kObject0},  // another name: letter case counts
            {u"Free", wait::kObject0},
            {u"New", wait::kObject0},
        };
        for (const auto& [name, result] : cases) {
            std::unique_ptr<NamedMutex> mutex;
            EXPECT_EQ(syncObjects().CreateMutex(u"D:", name, access, mutex), error::kSuccess)
                << ToUtf8(name);
            // A failed create has already been reported by the check above; skipping it avoids
            // dereferencing a null mutex.
            if (!mutex) {
                continue;
            }
            Status error = error::kSuccess;
            // Each wait is given 200 ms. The held mutex uses all of it and returns kTimeout, and
            // the others are granted at once.
            EXPECT_EQ(mutex->Wait(200, error), result) << ToUtf8(name);
        }
        // Saving happens while the services still exist. The next check compares
        // named-objects.json byte for byte, which shows that neither the New mutex nor any wait
        // was written back.
        SaveMachineFolder(machine);
    }
    EXPECT_EQ(Read("named-objects.json"), objects);

    // Two mutexes with the same name are refused even when only one of them is held.
    Write("named-objects.json", R"({"mutexes": [{"name": "M"}, {"name": "M", "held": true}]})");
    EXPECT_THROW(
        {
            Machine machine;
            LoadMachineFolder(folder_, machine);
        },
        MachineFolderError);
}

TEST_F(BmapiFileTest, TheLibraryLiesInTheProgramFolder) {
    Write("bmapi.json", R"({"version": "1.2.3"})");
    Machine machine;
    LoadMachineFolder(folder_, machine);
    HostServices host(machine, {});
    ScopedServices installed(host.services());
    std::unique_ptr<Module> module;
    EXPECT_EQ(
        libraries().LoadLibrary(u"C:\\PROGRAM FILES\\Brenlow\\Brenlow Agent\\BMAPI.DLL", module),
        error::kSuccess);
    EXPECT_NE(module->GetProcAddress(uint16_t{117}), nullptr);
    EXPECT_EQ(module->GetProcAddress("BmapiGetASFTable"), module->GetProcAddress(uint16_t{52}));
    EXPECT_EQ(libraries().LoadLibrary(u"bmapi", module), error::kSuccess);
    // A System32 path is not found even though the program-folder path and the bare name load.
    EXPECT_EQ(libraries().LoadLibrary(u"C:\\Windows\\System32\\bmapi.dll", module),
              error::kModNotFound);
    // present is changed after HostServices was built, and the next load already fails, so each
    // load reads the flag at that moment.
    machine.bmapi.present = false;
    EXPECT_EQ(libraries().LoadLibrary(u"bmapi.dll", module), error::kModNotFound);
}

// What the program wrote to an adapter goes back into bmapi.json (or the files it names),
// the rest of the file as it was written.
TEST_F(BmapiFileTest, WritesBackWhatTheProgramWrote) {
    // dash.bin starts as eight 0xFF bytes, which shows how far the write below reaches: 30 04 AA
    // replaces only the first three.
    Write("dash.bin", std::string(8, '\xff'));
    Write("bmapi.json", R"({
      "comment": "two adapters",
      "adapters": [
        {"capabilities": 4, "config": "30 00 ff ff", "asfTable": "00 05"},
        {"capabilities": 4, "config": {"file": "dash.bin"}, "firmwareEnabled": true}
      ]})");
    // Only BrcmMgmtAgent is expected to come back signalled; the event named Other is a control.
    Write("named-objects.json", R"({"events": [{"name": "Other"}, {"name": "BrcmMgmtAgent"}]})");
    {
        Machine machine;
        LoadMachineFolder(folder_, machine);
        HostServices host(machine, {});
        ScopedServices installed(host.services());
        BMApi api;
        api.Initialize();
        std::vector<uint8_t> blob = {0x30, 0x04, 0xAA, 0xFF};
        // Adapter 1 gets 30 04 AA FF. It is written back as config "30 04 aa" with configLength 4,
        // so the trailing 0xFF is left to the length field.
        ASSERT_EQ(api.WriteMgmtConfig(1, blob.data(), 4), bmapi_status::kSuccess);
        // Adapter 2 keeps its config in dash.bin, so its three new bytes go into that file and the
        // JSON keeps the file reference.
        ASSERT_EQ(api.WriteMgmtConfig(2, blob.data(), 3), bmapi_status::kSuccess);
        // The firmware flags swap: adapter 2 goes from true to false, and adapter 1, which gave
        // none, ends as true.
        ASSERT_EQ(api.DisableFirmware(2), bmapi_status::kSuccess);
        ASSERT_EQ(api.EnableFirmware(1), bmapi_status::kSuccess);
        ASSERT_TRUE(api.OpenAsfAdapter());
        // Setting byte 3 to 7 shows up in the first adapter's asfTable, which was "00 05" and is
        // read back as "08 05 00 07".
        api.ChangeAsfTable().writer().U8(3, 7);
        ASSERT_EQ(api.FlushAsfTable(), bmapi_status::kSuccess);
        // The folder is saved before HostServices and the API go out of scope, so everything the
        // run wrote is still on the machine.
        SaveMachineFolder(machine);
    }
    json written = json::parse(Read("bmapi.json"));
    // Fields the loader does not use, such as comment, survive the rewrite.
    EXPECT_EQ(written["comment"], "two adapters");
    EXPECT_EQ(written["adapters"][0]["config"], "30 04 aa");
    EXPECT_EQ(written["adapters"][0]["configLength"], 4);
    EXPECT_EQ(written["adapters"][0]["asfTable"], "08 05 00 07");
    EXPECT_EQ(written["adapters"][0]["firmwareEnabled"], true);
    EXPECT_EQ(written["adapters"][1]["config"], json({{"file", "dash.bin"}}));
    EXPECT_EQ(written["adapters"][1]["firmwareEnabled"], false);
    EXPECT_EQ(Read("dash.bin"), std::string("\x30\x04\xaa\xff\xff\xff\xff\xff", 8));
    json events = json::parse(Read("named-objects.json"));
    EXPECT_FALSE(events["events"][0].contains("signalled"));
    EXPECT_EQ(events["events"][1]["signalled"], true);

    // A run that writes nothing leaves the files as they are.
    std::string before = Read("bmapi.json");
    // A second load and save with no program calls in between must leave bmapi.json byte for byte
    // as the first save left it.
    Machine machine;
    LoadMachineFolder(folder_, machine);
    SaveMachineFolder(machine);
    EXPECT_EQ(Read("bmapi.json"), before);
}

}  // namespace
}  // namespace orbhelm::platform::host
