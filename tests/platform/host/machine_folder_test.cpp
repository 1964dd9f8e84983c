/*
 * Tests LoadMachineFolder and SaveMachineFolder. They turn a folder of JSON files into a Machine
 * and write parts of it back. machine.json must be present; registry.json, programs.json,
 * heci.json, wmi.json and clock.json are each checked when present, along with data files they
 * name. Each test gets a fresh temporary folder. Refusal returns the MachineFolderError message,
 * which must contain the file's full path and a field path such as "privileges".[0]."name". Loaded
 * machines are then served through HostServices, so the registry, SmBios and WmiConnection clients
 * read them as on a host. A last test loads every sample machine in the source tree and checks
 * that its WMI agrees with its SMBIOS.
 */
#include "platform/host/machine/machine_folder.h"

#include <gtest/gtest.h>

#include <fstream>

#include "common/format.h"
#include "common/text.h"
#include "platform/host/host_services.h"
#include "support/smbios.h"
#include "support/smbios_table.h"
#include "support/wmi_connection.h"

namespace orbhelm::platform::host {
namespace {

class MachineFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name joins the gtest random seed and the test name, so tests within one run,
        // and runs with different seeds, get different folders.
        folder_ = std::filesystem::temp_directory_path() /
                  ("orbhelm-machine-" +
                   std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears a folder of the same name left by an earlier run, so no stale file gets loaded.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    void Write(const std::string& name, const std::string& text) {
        // Overwrites the file. The temporary stream closes at the end of the statement, so the
        // text is on disk before the next load.
        std::ofstream(folder_ / name) << text;
    }

    // Gives the refusal message, or empty text if the folder loads. Exceptions other than
    // MachineFolderError propagate and fail the test.
    std::string Refusal() {
        Machine machine;
        try {
            LoadMachineFolder(folder_, machine);
        } catch (const MachineFolderError& e) {
            return e.what();
        }
        return "";
    }

    std::filesystem::path folder_;
};

TEST_F(MachineFolderTest, LoadsIdentityRegistryAndPrograms) {
    // The doubled backslashes in the JSON text become single ones, so programPath reads
    // C:\Agent\Orbhelm.exe.
    Write("machine.json", R"({"format": 1, "computerName": "WS-7", "wow64": true,
        "programPath": "C:\\Agent\\Orbhelm.exe",
        "privileges": [{"name": "SeShutdownPrivilege", "enabled": true}]})");
    // Both the short root HKLM and the full root HKEY_LOCAL_MACHINE are accepted. The WOW6432Node
    // key supplies the 32-bit view of SOFTWARE\Vendor. HKCU\Empty shows that a key with no values
    // still exists.
    Write("registry.json", R"({
        "HKLM\\SOFTWARE\\Vendor": {"Level": {"type": "REG_DWORD", "data": 4},
                                   "Path": {"type": "REG_SZ", "data": "C:\\caf\u00e9"}},
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Vendor":
            {"Level": {"type": "REG_DWORD", "data": 2}},
        "HKCU\\Empty": {}})");
    // An exitCode of -1 is kept as the unsigned 32-bit code 0xFFFFFFFF. startError becomes the
    // Status with which starting that program fails.
    Write("programs.json", R"([{"image": "msiexec.exe", "arguments": "/q", "exitCode": -1},
                               {"image": "C:\\x\\bad.exe", "startError": 740}])");
    Machine machine;
    LoadMachineFolder(folder_, machine);
    EXPECT_EQ(machine.identity.computerName, u"WS-7");
    EXPECT_TRUE(machine.identity.wow64);
    EXPECT_EQ(machine.identity.programPath, u"C:\\Agent\\Orbhelm.exe");
    ASSERT_EQ(machine.identity.privileges.size(), 1u);
    EXPECT_TRUE(machine.identity.privileges[0].enabled);
    ASSERT_EQ(machine.programs.size(), 2u);
    EXPECT_EQ(machine.programs[0].exitCode, 0xFFFFFFFFu);
    EXPECT_EQ(machine.programs[1].startError, Status{740});

    HostServices host(machine, {});
    // Opens Software\vendor in a case differing from the file, with an extra view flag. Returns
    // the value as text, or "no key" / "no value". A DWORD is shown as one digit, so the levels
    // used must stay below 10.
    auto read = [&](uint32_t access, const char16_t* name) {
        std::unique_ptr<RegistryKey> key;
        uint32_t level = 0;
        std::u16string text;
        if (host.services().registry->OpenKey(RootKey::LocalMachine, u"Software\\vendor",
                                              key_access::kRead | access, key) != error::kSuccess) {
            return std::u16string(u"no key");
        }
        if (std::u16string(name) == u"Path") {
            return ReadString(*key, name, text) == error::kSuccess ? text : u"no value";
        }
        return ReadDword(*key, name, level) == error::kSuccess ? std::u16string(1, u'0' + level)
                                                               : u"no value";
    };
    EXPECT_EQ(read(0, u"Level"), u"2");  // a WOW64 process sees the 32-bit view
    EXPECT_EQ(read(key_access::kWow64_64Key, u"Level"), u"4");
    // Only the 64-bit key carries Path; the 32-bit key has just Level.
    EXPECT_EQ(read(key_access::kWow64_64Key, u"Path"), u"C:\\caf\u00e9");
    EXPECT_EQ(read(key_access::kWow64_32Key, u"Path"), u"no value");
    std::unique_ptr<RegistryKey> key;
    EXPECT_EQ(host.services().registry->OpenKey(RootKey::CurrentUser, u"empty", 0, key),
              error::kSuccess);
    EXPECT_EQ(host.services().registry->OpenKey(RootKey::CurrentUser, u"Missing", 0, key),
              error::kFileNotFound);
    // Enumerating SOFTWARE gives the subkey name with the case the file wrote it in.
    EXPECT_EQ(host.services().registry->OpenKey(RootKey::LocalMachine, u"SOFTWARE", 0, key),
              error::kSuccess);
    std::u16string subKey;
    EXPECT_EQ(key->EnumKey(0, subKey), error::kSuccess);
    EXPECT_EQ(subKey, u"Vendor");
}

TEST_F(MachineFolderTest, RefusesABrokenFolderNamingFileAndFault) {
    struct Case {
        std::string file;
        std::string text;
        std::string fault;
    };
    // Each case writes one broken file next to a minimal machine.json. The expected text is only a
    // fragment that the refusal must contain.
    const Case cases[] = {
        {"machine.json", "{", "machine.json: not valid JSON"},
        {"machine.json", R"({"computerName": "x"})", "machine.json: missing \"format\""},
        {"machine.json", R"({"format": 2})", "machine.json: \"format\": format 2 is not supported"},
        {"machine.json", R"({"format": 1, "wow64": "yes"})",
         "machine.json: \"wow64\": expected true or false"},
        {"machine.json", R"({"format": 1, "programPath": "D:\\x.exe"})",
         "machine.json: \"programPath\": expected a full path on C:"},
        {"machine.json", R"({"format": 1, "colour": 1})", "machine.json: unknown field \"colour\""},
        {"machine.json", R"({"format": 1, "privileges": [{"name": "SeFlyPrivilege"}]})",
         "machine.json: \"privileges\".[0].\"name\": unknown privilege \"SeFlyPrivilege\""},
        {"registry.json", R"({"HKXX\\A": {}})", "registry.json: \"HKXX\\A\": the key must start"},
        {"registry.json", R"({"HKLM\\A": {"V": {"type": "REG_DWORD", "data": -1}}})",
         "registry.json: \"HKLM\\A\".\"V\".\"data\": expected an integer from 0 to 4294967295"},
        {"registry.json", R"({"HKLM\\A": {"V": {"type": "REG_FOO", "data": 1}}})",
         "registry.json: \"HKLM\\A\".\"V\".\"type\": unknown value type \"REG_FOO\""},
        {"registry.json", R"({"HKLM\\A": {"V": {"type": "REG_BINARY", "data": "0g"}}})",
         "expected hexadecimal bytes"},
        {"programs.json", R"([{"exitCode": 1}])", "programs.json: [0]: missing \"image\""},
    };
    for (const Case& c : cases) {
        // Removes the files left by the previous case, so only this case's file can cause the
        // refusal.
        std::filesystem::remove(folder_ / "registry.json");
        std::filesystem::remove(folder_ / "programs.json");
        // Rewritten on every pass because the machine.json cases overwrite it.
        Write("machine.json", R"({"format": 1})");
        Write(c.file, c.text);
        std::string refusal = Refusal();
        EXPECT_NE(refusal.find(c.fault), std::string::npos) << c.text << " => " << refusal;
        // The message must name the full path of the faulty file, not just its file name.
        EXPECT_NE(refusal.find((folder_ / c.file).string()), std::string::npos) << refusal;
    }
    std::filesystem::remove(folder_ / "machine.json");
    // With machine.json gone, the load fails to open it even though no other file is present.
    EXPECT_NE(Refusal().find("machine.json: cannot be opened"), std::string::npos);
}

TEST_F(MachineFolderTest, LoadsTheManagementEngine) {
    // Without heci.json, driverInstalled stays false.
    Write("machine.json", R"({"format": 1})");
    Machine machine;
    LoadMachineFolder(folder_, machine);
    EXPECT_FALSE(machine.managementEngine.driverInstalled);

    // The delimiter json is needed because the text contains ")" followed by a quote, which would
    // end a plain raw string. Commands in faults are given either by name or by number, and
    // occurrence by number or as "every".
    Write("heci.json", R"json({
        "interfaces": [{"path": "\\\\?\\broken", "detailError": 13},
                       {"path": "\\\\?\\good"}],
        "driverVersion": "6.0.0.1179",
        "amt": {"biosVersion": "7LETC1WW (2.21 )",
                "codeVersions": [{"description": "AMT", "version": "6.0.30.1203"}],
                "provisioningState": 2,
                "setupAuditRecord": {"fixedPart": "01 02", "provisioningServer": "prov"}},
        "faults": [{"fault": "shortVersionAnswer", "opening": 1, "bytes": 4},
                   {"fault": "connectFailure", "client": "{12f80028-b4b7-4b2d-aca8-46e0ff65814c}"},
                   {"fault": "readFailure", "command": "provisioningState", "occurrence": 2,
                    "synchronous": true},
                   {"fault": "status", "command": 67108903, "status": 16384},
                   {"fault": "codeVersionsCount", "count": 11},
                   {"fault": "rawAnswer", "command": "codeVersions", "occurrence": "every",
                    "hex": "01 01 00 00"}]})json");
    // Loads into the same Machine now that heci.json exists; the checks below only look at what
    // heci.json sets.
    LoadMachineFolder(folder_, machine);
    const ManagementEngine& engine = machine.managementEngine;
    EXPECT_TRUE(engine.driverInstalled);
    ASSERT_EQ(engine.interfaces.size(), 2u);
    EXPECT_EQ(engine.interfaces[0].path, u"\\\\?\\broken");
    // detailError is kept as an error code; 13 compares equal to error::kInvalidData.
    EXPECT_EQ(engine.interfaces[0].detailError, error::kInvalidData);
    EXPECT_EQ(engine.driverVersion.build, 1179);
    ASSERT_EQ(engine.clients.size(), 2u);  // the watchdog, and PTHI since AMT is there
    EXPECT_EQ(engine.clients[1].guid, kPthiClient);
    // The PTHI client gets a maxMessageLength of 5120 although heci.json gives none.
    EXPECT_EQ(engine.clients[1].maxMessageLength, 5120u);
    ASSERT_TRUE(engine.amt);
    EXPECT_EQ(engine.amt->codeVersions[0].version, "6.0.30.1203");
    EXPECT_EQ(engine.amt->auditRecordFixedPart[1], 2);
    ASSERT_EQ(engine.faults.size(), 6u);
    EXPECT_EQ(engine.faults[0].opening, 1u);
    // The GUID written in lowercase matches kPthiClient. The fault gets no opening and the error
    // kDeviceNotConnected, though the file gives neither.
    EXPECT_EQ(engine.faults[1].client, kPthiClient);
    EXPECT_FALSE(engine.faults[1].opening);
    EXPECT_EQ(engine.faults[1].error, error::kDeviceNotConnected);
    // The command name provisioningState becomes the number 0x04000011. A codeVersionsCount fault,
    // which names no command, is tied to the codeVersions command, 0x0400001A.
    EXPECT_EQ(engine.faults[2].command, 0x04000011u);
    EXPECT_EQ(engine.faults[2].occurrence, 2u);
    EXPECT_TRUE(engine.faults[2].synchronous);
    // The status 16384 is kept as 0x4000.
    EXPECT_EQ(engine.faults[3].value, 0x4000u);
    EXPECT_EQ(engine.faults[4].command, 0x0400001Au);
    // The hex text "01 01 00 00" becomes four bytes.
    EXPECT_EQ(engine.faults[5].answer, (std::vector<uint8_t>{1, 1, 0, 0}));
}

TEST_F(MachineFolderTest, RefusesABrokenManagementEngine) {
    struct Case {
        std::string text;
        std::string fault;
    };
    // Each text is a whole heci.json. A build of 70000 and a negative part are refused like a
    // missing fourth part. Each fault kind takes only its own fields: readTimeout needs command
    // and refuses opening, and shortVersionAnswer needs opening from 1 and bytes from 0 to 4.
    const Case cases[] = {
        {R"({"driver": 1})", "\"driver\": expected true or false"},
        {R"({"interfaces": [{"path": ""}]})",
         "\"interfaces\".[0].\"path\": expected a device path"},
        {R"({"driverVersion": "6.0.0"})", "\"driverVersion\": expected major.minor.hotfix.build"},
        {R"({"driverVersion": "6.0.0.70000"})", "expected major.minor.hotfix.build"},
        {R"({"driverVersion": "6.-1.0.1"})", "expected major.minor.hotfix.build"},
        {R"({"clients": [{"guid": "{12F80028}", "maxMessageLength": 1}]})",
         "\"clients\".[0].\"guid\": expected a GUID"},
        {R"({"amt": {"codeVersions": [{"description": "AMT", "version": "12345678901234567890"}]}})",
         "\"version\": longer than 19 bytes"},
        {R"({"amt": {"biosVersion": "caf\u00e9"}})", "\"biosVersion\": expected printable ASCII"},
        {R"({"faults": [{"fault": "lateAnswer", "command": "codeVersions"}]})",
         "\"faults\".[0].\"fault\": unknown fault \"lateAnswer\""},
        {R"({"faults": [{"fault": "readTimeout"}]})", "\"faults\".[0]: missing \"command\""},
        {R"({"faults": [{"fault": "shortVersionAnswer", "bytes": 2}]})",
         "\"faults\".[0]: missing \"opening\""},
        {R"({"faults": [{"fault": "shortVersionAnswer", "opening": 0, "bytes": 2}]})",
         "\"opening\": expected an integer from 1"},
        {R"({"faults": [{"fault": "shortVersionAnswer", "opening": 1, "bytes": 5}]})",
         "\"bytes\": expected an integer from 0 to 4"},
        {R"({"faults": [{"fault": "readTimeout", "command": "codeVersions", "opening": 1}]})",
         "\"faults\".[0]: unknown field \"opening\""},
        {R"({"faults": [{"fault": "connectTimeout", "opening": 1}]})", "missing \"client\""},
        {R"({"faults": [{"fault": "status", "command": "version"}]})",
         "\"command\": expected codeVersions, provisioningState, setupAuditRecord"},
        {R"({"faults": [{"fault": "codeVersionsCount", "command": "provisioningState",
             "count": 1}]})",
         "the entry count belongs to the codeVersions answer"},
    };
    // Written once, since only heci.json changes between cases.
    Write("machine.json", R"({"format": 1})");
    for (const Case& c : cases) {
        Write("heci.json", c.text);
        std::string refusal = Refusal();
        // The path followed by ": " shows the field path comes right after the file path.
        EXPECT_NE(refusal.find((folder_ / "heci.json").string() + ": "), std::string::npos)
            << refusal;
        EXPECT_NE(refusal.find(c.fault), std::string::npos) << c.text << " gave " << refusal;
    }
}

TEST_F(MachineFolderTest, OutboxKeepsEveryTextExactly) {
    Write("machine.json", R"({"format": 1})");
    Machine machine;
    LoadMachineFolder(folder_, machine);
    std::u16string text = u"quote \" backslash \\ line\n tab\t \u00e9 \xd800 end";
    machine.outbox.RecordDebugOutput(text);
    // RecordDebugOutput has already written the line to outbox/debug.jsonl in the folder, before
    // any save.
    std::ifstream file(folder_ / "outbox" / "debug.jsonl");
    std::string line;
    std::getline(file, line);
    EXPECT_EQ(line, R"({"text":"quote \" backslash \\ line\u000a tab\u0009 \u00e9 \ud800 end"})");
}

// Dereferences both lookups unchecked, so the caller must know the namespace and class exist.
const WmiClass& ClassOf(Machine& machine, std::u16string_view namespaceName,
                        std::u16string_view className) {
    return *machine.wmi.FindNamespace(namespaceName)->FindClass(className);
}

// Turns a uint8 array Variant into bytes, keeping the low 8 bits of each element's integer.
std::vector<uint8_t> BytesOf(const Variant& array) {
    std::vector<uint8_t> bytes;
    for (const Variant& element : array.elements()) {
        bytes.push_back(static_cast<uint8_t>(element.integer()));
    }
    return bytes;
}

TEST_F(MachineFolderTest, LoadsTheWmiRepositoryAndTheClock) {
    Write("machine.json", R"({"format": 1})");
    Write("clock.json", R"({"utcOffsetMinutes": -300})");
    // Ten bytes; the second instance reads them from offset 4, which leaves the last six bytes
    // checked below.
    Write("dump.bin", std::string("\x5f\x53\x4d\x5f\x81\x04\x00\x00\x00\x00", 10));
    // The first SMBiosData is given as structures, each with a type, an optional handle, data as
    // hex and strings, and the loader assembles them into a table. The second is read from a file.
    // The namespace written root\wmi stands for the standard root\WMI.
    Write("wmi.json", R"({
      "dateTimeObject": false,
      "namespaces": {
        "root\\wmi": { "classes": { "MSSmBios_RawSMBiosTables": {
          "properties": { "InstanceName": { "type": "string", "key": true },
                          "SMBiosData": { "type": "uint8[]" } },
          "instances": [
            { "InstanceName": "SMBiosData", "SMBiosData": { "structures": [
                { "type": 0, "data": "01 02", "strings": ["Vendor", "1.0"] },
                { "type": 129, "handle": 4660, "data": "01 01 02 01",
                  "strings": ["Intel_ASF", "Intel_ASF_001"] },
                { "type": 127 } ] } },
            { "InstanceName": "FromFile", "SMBiosData": { "file": "dump.bin", "offset": 4 } }
          ] } } },
        "root\\Intel_ME": {}
      }
    })");
    Machine machine;
    LoadMachineFolder(folder_, machine);
    EXPECT_EQ(machine.clock.utcOffsetMinutes, -300);
    EXPECT_FALSE(machine.wmi.dateTimeRegistered);
    // Namespace lookup ignores case and accepts / as separator. root\CIMV2 exists though the file
    // does not list it.
    ASSERT_NE(machine.wmi.FindNamespace(u"ROOT/INTEL_ME"), nullptr);
    EXPECT_NE(machine.wmi.FindNamespace(u"root\\CIMV2"), nullptr);
    EXPECT_EQ(machine.wmi.namespaces.size(), 3u);  // root\wmi is the standard root\WMI
    const WmiClass& tables = ClassOf(machine, u"root\\WMI", u"MSSmBios_RawSMBiosTables");
    ASSERT_EQ(tables.instances.size(), 2u);
    // Each structure is its type, then a length of 4 plus its data size (8 here for four data
    // bytes), then the handle little-endian (4660 gives 0x34 0x12), then the data. Each string
    // follows with a NUL, plus one more NUL to end the set. The type 127 structure, given no
    // handle, gets handle 2 and ends in two NULs.
    std::vector<uint8_t> expected = test::SmbiosTable()
                                        .Add(0, {0x01, 0x02}, {"Vendor", "1.0"})
                                        .Raw({129, 8, 0x34, 0x12, 1, 1, 2, 1})
                                        .Raw({'I', 'n', 't', 'e', 'l', '_', 'A', 'S', 'F', 0})
                                        .Raw({'I', 'n', 't', 'e', 'l', '_', 'A', 'S', 'F', '_'})
                                        .Raw({'0', '0', '1', 0, 0})
                                        .Raw({127, 4, 2, 0, 0, 0})
                                        .Bytes();
    // values[1] is SMBiosData, the second property in declaration order.
    EXPECT_EQ(BytesOf(tables.instances[0].values[1]), expected);
    EXPECT_EQ(BytesOf(tables.instances[1].values[1]),
              (std::vector<uint8_t>{0x81, 0x04, 0, 0, 0, 0}));

    HostServices host(machine, {});
    // Installs the host's services for this scope, so SmBios reads its table through them.
    ScopedServices installed(host.services());
    SmBios smbios;
    ASSERT_TRUE(smbios.Load());
    std::string_view text;
    // Offset 6 of the type 129 structure is the third data byte, 2, which selects its second
    // string, Intel_ASF_001.
    EXPECT_TRUE(smbios.GetString(129, 6, text));
    EXPECT_EQ(text, "Intel_ASF_001");
}

TEST_F(MachineFolderTest, RefusesABrokenWmiRepository) {
    struct Case {
        std::string text;
        std::string fault;
    };
    // Wraps a class body as class C in root\CIMV2, so each case states only what it breaks.
    auto repository = [](const std::string& classBody) {
        return R"({"namespaces": {"root\\CIMV2": {"classes": {"C": )" + classBody + "}}}}";
    };
    // Key values are compared ignoring case, so "a" and "A" collide. A file path leaving the
    // folder is refused before any open is tried.
    const Case cases[] = {
        {R"({"namespace": {}})", R"(unknown field "namespace")"},
        {R"({"namespaces": {"root\\a": {}, "ROOT/A": {}}})",
         R"(namespace "ROOT/A" is listed twice)"},
        {repository(R"({"properties": {"P": {"type": "float"}}})"), R"(unknown CIM type "float")"},
        {repository(R"({"properties": {"P": {"type": "uint8"}}, "instances": [{"P": 256}]})"),
         R"("instances".[0]."P": expected an integer from 0 to 255)"},
        {repository(R"({"properties": {"P": {"type": "string"}}, "instances": [{"Q": "x"}]})"),
         R"("Q" is not a property of the class)"},
        {repository(R"({"properties": {"K": {"type": "string", "key": true}},
                        "instances": [{"K": "a"}, {"K": "A"}]})"),
         "an earlier instance has the same keys"},
        {repository(R"({"properties": {"K": {"type": "string", "key": true}},
                        "instances": [{}]})"),
         R"(the key property "K" has no value)"},
        {repository(R"({"properties": {"K": {"type": "string[]", "key": true}}})"),
         "a key property is a string, a date-time or an integer"},
        {repository(R"({"properties": {"D": {"type": "datetime"}}, "instances": [{"D": "2009"}]})"),
         "expected a DMTF date-time"},
        {repository(R"({"properties": {"B": {"type": "uint8[]"}},
                        "instances": [{"B": {"file": "../secret.bin"}}]})"),
         "expected the name of a file inside the machine folder"},
        {repository(R"({"properties": {"B": {"type": "uint8[]"}},
                        "instances": [{"B": {"file": "missing.bin"}}]})"),
         R"("file": )" + (folder_ / "missing.bin").string() + ": cannot be opened: no such file"},
        {repository(R"({"properties": {"B": {"type": "uint8[]"}},
                        "instances": [{"B": {"structures": [{"type": 1, "strings": [""]}]}}]})"),
         "a string of a structure cannot be empty"},
        {repository(R"({"properties": {"B": {"type": "uint8[]"}},
                        "instances": [{"B": {"structures": [{"type": 1, "strings": ["\u20ac"]}]}}]})"),
         "expected single-byte characters"},
        {repository(R"({"properties": {"P": {"type": "string",
                        "qualifiers": {"Values": [{}]}}}})"),
         R"("qualifiers"."Values".[0]: expected an integer)"},
        {repository(R"({"methods": {"M": {"outputs": {"R": {"type": "uint32", "value": -1}}}}})"),
         R"("value": expected an integer from 0 to 4294967295)"},
    };
    for (const Case& c : cases) {
        Write("machine.json", R"({"format": 1})");
        Write("wmi.json", c.text);
        std::string refusal = Refusal();
        EXPECT_NE(refusal.find(c.fault), std::string::npos) << c.text << " => " << refusal;
        EXPECT_NE(refusal.find((folder_ / "wmi.json").string()), std::string::npos) << refusal;
    }
    std::filesystem::remove(folder_ / "wmi.json");
    // With wmi.json gone, an offset of 900 minutes falls outside the accepted range of -720 to
    // 840.
    Write("clock.json", R"({"utcOffsetMinutes": 900})");
    EXPECT_NE(
        Refusal().find("clock.json: \"utcOffsetMinutes\": expected an integer from -720 to 840"),
        std::string::npos);
}

// 64-bit numbers are kept exactly over their whole range, in the registry and in WMI, also
// when written back; beyond it they are refused.
TEST_F(MachineFolderTest, NumbersAreExactOrRefused) {
    Write("machine.json", R"({"format": 1})");
    // Both values lie above the int64 maximum; they must still be kept exactly as REG_QWORD bytes.
    Write("registry.json", R"({"HKLM\\A": {
        "Top": {"type": "REG_QWORD", "data": 18446744073709551615},
        "High": {"type": "REG_QWORD", "data": 9223372036854775808}}})");
    const std::string repository = R"({"namespaces": {"root\\CIMV2": {"classes": {"C": {
        "properties": {"U": {"type": "uint64"}, "S": {"type": "sint64"}},
        "instances": [{"U": 18446744073709551615, "S": -9223372036854775808}]}}}}})";
    Write("wmi.json", repository);
    {
        Machine machine;
        LoadMachineFolder(folder_, machine);
        const MachineRegistry::Key* key =
            machine.registry.FindKey(RootKey::LocalMachine, u"A", RegistryView::Native64);
        ASSERT_NE(key, nullptr);
        // Values are looked up by their upper-case name, and a QWORD is stored as eight
        // little-endian bytes.
        EXPECT_EQ(key->values.at(u"TOP").second.data, std::vector<uint8_t>(8, 0xFF));
        EXPECT_EQ(key->values.at(u"HIGH").second.data,
                  (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0x80}));
        WmiClass& wmiClass = *machine.wmi.FindNamespace(u"root\\CIMV2")->FindClass(u"C");
        // 64-bit CIM integers are held as decimal BSTR text, so no digit is lost to a float.
        EXPECT_EQ(wmiClass.instances[0].values[0], Variant::Bstr(u"18446744073709551615"));
        EXPECT_EQ(wmiClass.instances[0].values[1], Variant::Bstr(u"-9223372036854775808"));
        // A new instance with the same values goes into the file as the numbers they are.
        wmiClass.instances.push_back({wmiClass.instances[0].values, std::nullopt, {}});
        // Without this flag the save leaves wmi.json untouched, as the test on an unchanged
        // repository shows.
        machine.wmi.changed = true;
        SaveMachineFolder(machine);
    }
    Machine machine;
    LoadMachineFolder(folder_, machine);
    const WmiClass& reloaded = ClassOf(machine, u"root\\CIMV2", u"C");
    ASSERT_EQ(reloaded.instances.size(), 2u);
    // The written copy reads back equal, so the numbers went out as JSON integers, not as text.
    EXPECT_EQ(reloaded.instances[1].values, reloaded.instances[0].values);

    const std::pair<std::string, std::string> beyond[] = {
        {R"("U": -1)", "expected an integer from 0 to 18446744073709551615"},
        {R"("U": 18446744073709551616)", "expected an integer from 0 to 18446744073709551615"},
        {R"("S": 9223372036854775808)",
         "expected an integer from -9223372036854775808 to 9223372036854775807"},
    };
    for (const auto& [value, fault] : beyond) {
        // machine.json stays in place, and only the instance's single value changes between cases.
        Write("wmi.json", R"({"namespaces": {"root\\CIMV2": {"classes": {"C": {
            "properties": {"U": {"type": "uint64"}, "S": {"type": "sint64"}},
            "instances": [{)" +
                              value + "}]}}}}}");
        EXPECT_NE(Refusal().find(fault), std::string::npos) << value << " => " << Refusal();
    }
}

// What a run puts into WMI is there for the next run; the rest of the file stays as written.
TEST_F(MachineFolderTest, PutInstancesAreWrittenBack) {
    Write("machine.json", R"({"format": 1})");
    Write("dump.bin", std::string("\x01\x02", 2));
    // The instance writes the key property in lowercase as "name" and takes Raw from dump.bin.
    Write("wmi.json", R"({
      "namespaces": { "root\\CIMV2": { "classes": { "IA_ASF_OOBAlertService": {
        "properties": { "Name": { "type": "string", "key": true },
                        "Enable": { "type": "boolean" },
                        "SupportedAdapters": { "type": "string[]" },
                        "Raw": { "type": "uint8[]" } },
        "instances": [ { "name": "ASF", "Enable": false, "Raw": { "file": "dump.bin" } } ]
      } } } }
    })");
    {
        Machine machine;
        LoadMachineFolder(folder_, machine);
        HostServices host(machine, {});
        ScopedServices installed(host.services());
        WmiConnection wmi;
        Variant readBack;
        // Sets Enable on the instance whose key Name is "asf"; key matching ignores case, so this
        // is the "ASF" instance.
        ASSERT_TRUE(wmi.PutValue(u"root\\CIMV2", u"IA_ASF_OOBAlertService", u"Enable",
                                 Variant::Bool(true), u"Name", u"asf", readBack));
        // Selects the class, fills properties, then PutInstance adds a second instance because no
        // instance has the key "Second".
        ASSERT_TRUE(wmi.ConnectAndSelect(u"root\\CIMV2", u"IA_ASF_OOBAlertService"));
        ASSERT_TRUE(wmi.PutProperty(u"Name", Variant::Bstr(u"Second")));
        ASSERT_TRUE(wmi.PutProperty(u"SupportedAdapters",
                                    Variant::Array(vt::kBstr, {Variant::Bstr(u"eth0")})));
        ASSERT_TRUE(wmi.PutInstance());
        // Saved while host and services are still alive, inside the scope.
        SaveMachineFolder(machine);
    }
    Machine machine;
    LoadMachineFolder(folder_, machine);
    const WmiClass& service = ClassOf(machine, u"root\\CIMV2", u"IA_ASF_OOBAlertService");
    ASSERT_EQ(service.instances.size(), 2u);
    // Value order follows the declared properties: Name, Enable, SupportedAdapters, Raw.
    EXPECT_EQ(service.instances[0].values[1], Variant::Bool(true));
    EXPECT_EQ(BytesOf(service.instances[0].values[3]), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(service.instances[1].values[0], Variant::Bstr(u"Second"));
    EXPECT_EQ(service.instances[1].values[2], Variant::Array(vt::kBstr, {Variant::Bstr(u"eth0")}));
    std::ifstream file(folder_ / "wmi.json");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The first instance keeps its "file" reference and its lowercase "name" as written in the
    // file.
    EXPECT_NE(text.find(R"("Raw": {)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("name": "ASF")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("hex": "01 02")"), std::string::npos)
        << text;  // the new instance's copy
}

TEST_F(MachineFolderTest, AnUnchangedRepositoryIsNotWritten) {
    Write("machine.json", R"({"format": 1})");
    // The unusual spacing makes the byte comparison below show whether the file was rewritten.
    Write("wmi.json", R"({ "namespaces" : {} })");
    Machine machine;
    LoadMachineFolder(folder_, machine);
    SaveMachineFolder(machine);
    std::ifstream file(folder_ / "wmi.json");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, R"({ "namespaces" : {} })");
}

// SMBIOS keeps the first three fields of a UUID little-endian.
std::u16string SmbiosUuid(const SmBios& smbios) {
    // Text byte 0 comes from offset 8+3 = 11 and text byte 3 from offset 8; bytes 8 to 15 keep
    // their order. The dashes placed before text bytes 4, 6, 8 and 10 give the 8-4-4-4-12 form.
    const uint8_t order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    std::u16string text;
    for (int i = 0; i < 16; ++i) {
        uint8_t byte = 0;
        // The result of GetByte is ignored; a failed read leaves the byte as 0.
        smbios.GetByte(1, 8 + order[i], byte);
        text += Format(i == 4 || i == 6 || i == 8 || i == 10 ? u"-%02X" : u"%02X", byte);
    }
    return text;
}

TEST(SampleMachines, CarryAConsistentWmiRepository) {
    int samples = 0;
    // Every entry in examples/machines is loaded as a machine folder.
    for (const auto& entry : std::filesystem::directory_iterator(
             std::filesystem::path(ORBHELM_SOURCE_DIR) / "examples" / "machines")) {
        std::string name = entry.path().filename().string();
        Machine machine;
        LoadMachineFolder(entry.path(), machine);
        // Replaced by a default Outbox, so the run records through that one rather than the one
        // loaded with the sample folder.
        machine.outbox = Outbox();
        HostServices host(machine, {});
        ScopedServices installed(host.services());
        SmBios smbios;
        EXPECT_TRUE(smbios.Load()) << name;
        std::string_view vendor;
        EXPECT_TRUE(smbios.GetString(1, 4, vendor)) << name;
        WmiConnection wmi;
        EXPECT_TRUE(wmi.ConnectAndSelect(u"root\\CIMV2", u"Win32_ComputerSystemProduct")) << name;
        // The WMI UUID must equal the SMBIOS type 1 UUID, and Vendor must equal string index 4 of
        // type 1, widened.
        EXPECT_EQ(WmiConnection::VariantToText(wmi.GetProperty(u"UUID")), SmbiosUuid(smbios))
            << name;
        EXPECT_EQ(WmiConnection::VariantToText(wmi.GetProperty(u"Vendor")), WidenAnsi(vendor))
            << name;
        int devices = 0;
        // Enumerate with names starts the enumeration, and Enumerate without names moves to the
        // next instance; false ends it.
        for (bool more = wmi.Enumerate(u"root\\CIMV2", u"Win32_PnPEntity"); more;
             more = wmi.Enumerate()) {
            EXPECT_FALSE(WmiConnection::VariantToText(wmi.GetProperty(u"Description")).empty());
            ++devices;
        }
        EXPECT_GE(devices, 3) << name;
        ++samples;
    }
    // Requires at least two sample folders, so an empty or missing examples folder does not pass
    // unnoticed.
    EXPECT_GE(samples, 2);
}

}  // namespace
}  // namespace orbhelm::platform::host
