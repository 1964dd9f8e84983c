// Set and DASH set tasks on the sample machines, as the agent runs them: the combined event of
// the task's status and keys, the result document, and what the task changed on the PC. The
// documents read nothing back, so that the events are the set tasks' own.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>

#include "broadcom/config_blob.h"
#include "broadcom/dash_settings.h"
#include "broadcom/scrambling_constant.h"
#include "common/base64.h"
#include "e2e/task_outcome.h"

namespace orbhelm::test {
namespace {

namespace fs = std::filesystem;

// The default message of Row, which every row of a failed property carries unless a case passes
// another one.
constexpr char16_t kNotSet[] =
    u"Unable to set property to the required value: either an error occurred or the value was truncated during set operation.";
// The all-zero GUID that fills column c8 of every status row.
constexpr char16_t kZero[] = u"00000000-0000-0000-0000-000000000000";

// The keys and the DASH password of the documents, and their cipher texts under the default
// task password and salt.
constexpr char16_t kGenerationKey[] =
    u"92vX4w8KQpsaVZlmimmoTISbOfy4guo5xRnZMT4PYNx2tMZ3";                   // GenerationKey-0001
constexpr char16_t kAdminKey[] = u"8WvW4wwKTpsGVbNmm2m4TMabZ/zDgr85jhk=";  // AdminKey-0002
constexpr char16_t kOperatorKey[] =
    u"/2vC4wQKVZsJVYxmkWmzTKCbMvyKgqI5jBnEMT4PY9w=";                       // OperatorKey-0003
constexpr char16_t kDashPassword[] = u"9GbF9gLZO9jHOemdfxapQBJfQysCwa==";  // Dash-Admin1
// Used by the case that expects a 25-character administrator key to be refused rather than written
// cut to 19 characters.
constexpr char16_t kKey25[] =
    u"8Wvw4yIKY5stVb5muWmJTKKbHfy4gsM58Rm6MUEPANwXtKV31TXxdAEymw8dS4WuDec=";  // A to Y
constexpr char16_t kLowerCaseKey[] = u"3Gvd4xYKQpsaVdVmnWmgTJibMvzegr45";     // lower-case-1

// The identity of one task as its documents and status rows carry it. dash picks the DASH status
// data class and the nine-column row.
struct Task {
    std::u16string name;
    std::u16string guid;
    std::u16string instance;
    bool dash = false;
};

// RunCases chooses among these three tasks by document root and machine name when it builds the
// expected success event.
const Task kIntelTask = {u"Set ASF", u"11111111-2222-4333-8444-555555555555",
                         u"66666666-7777-4888-9999-AAAAAAAAAAAA", false};
const Task kDashTask = {u"Set DASH", u"BBBBBBBB-CCCC-4DDD-8EEE-FFFFFFFFFFFF",
                        u"12121212-3434-4565-8787-909090909090", true};
const Task kBroadcomSetTask = {u"Set keys", u"13131313-2424-4353-8646-757575757575",
                               u"86868686-9797-4A8A-9B9B-C0C0C0C0C0C0", false};

// Shortens the many conversions of the wide constants into the UTF-8 document text.
std::string Utf8(std::u16string_view text) { return ToUtf8(text); }

// --- documents ----------------------------------------------------------------------------

std::string IntelProperty(const std::string& name, const std::string& wmiClass,
                          const std::string& wmiProp, const std::string& type,
                          const std::string& guid, const std::string& value,
                          const std::string& extra = "") {
    // Builds one self-closing property element whose invColumn is always c0. The extra attributes
    // go after value, as in Functions' wmiArray="true".
    return "<property name=\"" + name +
           "\" adapter=\"intel\" wmiNamespace=\"root/CIMV2\" "
           "wmiClassName=\"" +
           wmiClass + "\" wmiPropName=\"" + wmiProp + "\" wmiDataType=\"" + type +
           "\" invClassGuid=\"" + guid + "\" invColumn=\"c0\" value=\"" + value + "\"" + extra +
           "/>";
}

constexpr char kService[] = "IA_ASF_OOBAlertService";
constexpr char kEnableClass[] = "D2A030AD-0D66-43b2-A11A-D0AC246E8FF9";
constexpr char kFunctionsClass[] = "81925570-D7ED-4e4e-87E4-8C4A293AC4D9";
constexpr char kRspClass[] = "00000000-0000-0000-0000-000000000003";
constexpr char kDestinationClass[] = "65365570-A37C-481a-99FD-A8DC29FBB86B";

// Enable and SelectedAdapter are given together as kAsfOn by most Intel cases.
std::string Enable(const std::string& value) {
    return IntelProperty("i.Enable", kService, "Enable", "bool", kEnableClass, value);
}
// An empty value: the cases expect the first supported adapter to be chosen, or a failure row
// reporting "first compatible adapter" when there is none.
std::string SelectedAdapter() {
    return IntelProperty("i.SelectedAdapter", kService, "SelectedAdapter", "string", kEnableClass,
                         "");
}
// value is a comma-separated list, written as a JSON array, e.g. "ASF Reset,ASF Power Cycle".
// Passing "" as the GUID builds the property with no inventory class.
std::string Functions(const std::string& value, const std::string& guid = kFunctionsClass) {
    return IntelProperty("i.EnabledFunctions", kService, "EnabledFunctions", "string", guid, value,
                         " wmiArray=\"true\"");
}
std::string Destination(const std::string& value) {
    return IntelProperty("i.AlertDestination", kService, "AlertDestination", "string",
                         kDestinationClass, value);
}
// The RSP keys go into the document in clear. The expected Keys fragment carries them as cipher
// texts.
std::string RspKeys() {
    return IntelProperty("i.RSPGenerationKey", "IA_ASF_RSP", "RSPGenerationKey", "string",
                         kRspClass, "GenerationKey-0001") +
           IntelProperty("i.RSPAdministratorKey", "IA_ASF_RSP", "RSPAdministratorKey", "string",
                         kRspClass, "AdminKey-0002") +
           IntelProperty("i.RSPOperatorKey", "IA_ASF_RSP", "RSPOperatorKey", "string", kRspClass,
                         "OperatorKey-0003");
}

// The name and GUID attributes shared by the task roots of set and DASH documents.
std::string Identifiers(const Task& task) {
    return "name=\"" + Utf8(task.name) + "\" taskGuid=\"" + Utf8(task.guid) + "\" instanceGuid=\"" +
           Utf8(task.instance) + "\"";
}

// Properties enter the schema in the order given. The first Intel case puts AlertDestination first
// and still expects it traced last.
std::string SetDocument(const Task& task, const std::string& properties) {
    return "<taskSet " + Identifiers(task) + "><schema>" + properties +
           "</schema><taskGet><schema/></taskGet></taskSet>";
}

// The invClassGuid of every Broadcom property built below.
constexpr char kDashClass[] = "5B2E8C41-7A93-4D6F-B0E2-C94A1F3D8E57";

// An empty type leaves the wmiDataType attribute out altogether, not set to an empty value.
std::string BroadcomProperty(const std::string& name, const std::string& wmiProp,
                             const std::string& value, const std::string& type = "") {
    return "<property name=\"" + name +
           "\" adapter=\"brcm\" wmiClassName=\"BRCM_DRIVER\" "
           "wmiPropName=\"" +
           wmiProp + "\"" + (type.empty() ? "" : " wmiDataType=\"" + type + "\"") +
           " invClassGuid=\"" + kDashClass + "\" invColumn=\"c0\" value=\"" + value + "\"/>";
}

// Expects the property to hold an empty value; it erases the nine characters of ` value=""`.
// Without a value attribute, find returns npos and erase throws std::out_of_range.
std::string WithoutValue(std::string property) {
    return property.erase(property.find(" value=\""), std::string_view(" value=\"\"").size());
}

// The agentXml root is what RunCases checks to treat a document as DASH. keys holds the raw key
// nodes after the schema.
std::string DashDocument(const std::string& properties, const std::string& keys = "") {
    return "<agentXml><taskDashSet " + Identifiers(kDashTask) + "><schema>" + properties +
           "</schema>" + keys + "</taskDashSet><taskGet><schema/></taskGet></agentXml>";
}

// `count` bytes that are no text.
std::vector<uint8_t> RawBytes(size_t count, uint8_t seed) {
    // Each byte is seed + 37·i modulo 256; seed 3 gives 3, 40, 77, 114 and so on.
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>(seed + i * 37);
    }
    return bytes;
}

std::string RawNode(const std::string& element, const std::string& length,
                    const std::vector<uint8_t>& bytes) {
    // The length attribute is separate from the byte count, so cases can give 611 for 300 bytes or
    // 610 for 612.
    return "<" + element + " length=\"" + length + "\">" + Utf8(Base64Encode(bytes)) + "</" +
           element + ">";
}

// --- events -------------------------------------------------------------------------------

std::u16string Row(const Task& task, std::u16string_view property, std::u16string_view required,
                   std::u16string_view actual, int32_t code = -1,
                   std::u16string_view message = kNotSet) {
    // Column c3 holds the property name, c4 the value asked for and c5 the value found. By default
    // the code is -1 and the message kNotSet.
    return u"<row c0=\"" + task.guid + u"\" c1=\"" + task.instance + u"\" c2=\"" + task.name +
           u"\" c3=\"" + std::u16string(property) + u"\" c4=\"" + std::u16string(required) +
           u"\" c5=\"" + std::u16string(actual) + u"\" c6=\"" + FromUtf8(std::to_string(code)) +
           u"\" c7=\"" + std::u16string(message) + u"\" c8=\"" + kZero + u"\" " +
           (task.dash ? u"" : u"c9=\"\" c10=\"\" ") + u"/>\n";
}

// Rows are appended in the order given, which must match the order in which the task reports them.
std::u16string Status(const Task& task, const std::vector<std::u16string>& rows) {
    std::u16string fragment = u"<dataClass guid=\"" +
                              std::u16string(task.dash ? u"569F0227-55EA-4dc9-AD7F-F128962DCAA4"
                                                       : u"DA85115E-6E65-47b9-AAAA-F1C97CABE4A0") +
                              u"\">\n<data>\n<resource>\n";
    for (const std::u16string& row : rows) {
        fragment += row;
    }
    return fragment + u"</resource>\n</data>\n</dataClass>\n";
}

// The parameters run generation, operator, administrator into c0, c1, c2. The leading tab and
// resourceRef="1" are part of the expected text.
std::u16string Keys(std::u16string_view generation, std::u16string_view operatorKey,
                    std::u16string_view administrator) {
    return u"\t<dataClass guid=\"afd8db5e-d090-4076-8698-337e559b786e\">\n<data>\n"
           u"<resource resourceRef=\"1\">\n<row c0=\"" +
           std::u16string(generation) + u"\" c1=\"" + std::u16string(operatorKey) + u"\" c2=\"" +
           std::u16string(administrator) + u"\" />\n</resource>\n</data>\n</dataClass>\n";
}

// Unlike Succeeded, it has no newlines. An empty fragment still gives a combined event,
// "<body><inventory></inventory></body>".
std::u16string Combined(std::u16string_view fragment) {
    return u"<body><inventory>" + std::u16string(fragment) + u"</inventory></body>";
}

// The success status of a task: an empty property, code 0 and "Succeeded.", with newlines around
// the data class.
std::u16string Succeeded(const Task& task) {
    return u"<body>\n<inventory>\n" + Status(task, {Row(task, u"", u"", u"", 0, u"Succeeded.")}) +
           u"</inventory>\n</body>";
}

// --- the PC after the run -----------------------------------------------------------------

nlohmann::json ReadJson(const MachineCopy& machine, const std::string& file) {
    // nlohmann::json::parse throws if the file is missing or not valid JSON.
    return nlohmann::json::parse(std::ifstream(machine.path() / file));
}

void WriteJson(const MachineCopy& machine, const std::string& file, const nlohmann::json& json) {
    machine.Write(file, json.dump(2));
}

// operator[] on a non-const json inserts null for missing keys, so asking for an absent class adds
// it instead of failing.
nlohmann::json& WmiClass(nlohmann::json& wmi, const std::string& name) {
    return wmi["namespaces"]["root\\CIMV2"]["classes"][name];
}

// Reads wmi.json afresh and returns a copy of the first instance, so edits to the result do not
// reach the file.
nlohmann::json AlertService(const MachineCopy& machine) {
    nlohmann::json wmi = ReadJson(machine, "wmi.json");
    return WmiClass(wmi, kService)["instances"][0];
}

nlohmann::json RspInstance(const MachineCopy& machine) {
    nlohmann::json wmi = ReadJson(machine, "wmi.json");
    return WmiClass(wmi, "IA_ASF_RSP")["instances"][0];
}

// Changes wmi.json before the run.
void ChangeWmi(const MachineCopy& machine, const std::function<void(nlohmann::json&)>& change) {
    // A read, change and write of the whole file. The rewrite keeps an indent of 2.
    nlohmann::json wmi = ReadJson(machine, "wmi.json");
    change(wmi);
    WriteJson(machine, "wmi.json", wmi);
}

// Replaces the whole statuses object of the first adapter, dropping any statuses the sample had.
void AdapterStatuses(const MachineCopy& machine, const nlohmann::json& statuses) {
    nlohmann::json bmapi = ReadJson(machine, "bmapi.json");
    bmapi["adapters"][0]["statuses"] = statuses;
    WriteJson(machine, "bmapi.json", bmapi);
}

// The adapter's configuration as the program would read it.
struct AdapterConfig {
    // The blob is filled from bmapi.json by the constructor and decoded into settings with the
    // default scrambling key.
    ConfigBlob blob{8192};
    DashSettings settings;
    ScrambleKey key{kDefaultScramblingConstant};

    explicit AdapterConfig(const MachineCopy& machine) {
        // The config text is whitespace-separated hex bytes. Token i goes to buffer index i, so
        // "ff" sets byte 0 to 255.
        std::string hex = ReadJson(machine, "bmapi.json")["adapters"][0]["config"];
        std::istringstream bytes(hex);
        std::string byte;
        for (size_t i = 0; bytes >> byte; ++i) {
            blob.buffer()[i] = static_cast<uint8_t>(std::stoul(byte, nullptr, 16));
        }
        // Called after every byte is in the buffer; settings reflects only what was read.
        DecodeSettings(blob, key, settings);
    }

    // Reads record 0 of the type. Any result but kOk gives an empty vector, so a missing record
    // and an unreadable one look alike.
    std::vector<uint8_t> Raw(uint8_t type) const {
        std::vector<uint8_t> data;
        if (blob.ReadRecord(type, 0, key, data) != blob_result::kOk) {
            return {};
        }
        return data;
    }
    // Keeps the field's bytes up to the first zero byte. A field holding "AdminKey-0002" followed
    // by zeros gives "AdminKey-0002", and a field with no zero is kept whole.
    std::string Key(std::string_view field) const {
        std::vector<uint8_t> bytes = settings.rsp.Bytes(field);
        return std::string(bytes.begin(), std::find(bytes.begin(), bytes.end(), 0));
    }
};

// Bits 4 (16) and 5 (32) of the management flags, which the DASH checks mask out.
constexpr uint32_t kHttp = 1u << 4;
constexpr uint32_t kHttps = 1u << 5;

struct SetCase {
    std::string name;
    std::string machine;
    std::string document;
    std::function<void(const MachineCopy&)> prepare;
    // success and returnValue make up the expected result document. Only true with 0 also expects
    // the third event, the success status.
    bool success;
    int32_t returnValue;
    std::u16string fragment;                        // the set task's fragment in the combined event
    std::vector<std::u16string> traced;             // in this order
    std::function<void(const MachineCopy&)> check;  // the PC after the run
};

// The no-op prepare or check for cases that need none.
void Nothing(const MachineCopy&) {}

std::vector<SetCase> IntelCases() {
    const std::string secure = "intel-asf2-secure";
    // The adapter GUID the first case expects to be selected when SelectedAdapter is sent empty.
    const std::u16string first = u"{6C1D5B7E-90A4-4C1B-8E2F-7A3D2B8F4C11}";
    const std::string kAsfOn = Enable("True") + SelectedAdapter();
    // Removes RSPOperatorKey from both the class's properties and its first instance, so the
    // document's operator key has nothing to write.
    auto noRspOperatorKey = [](const MachineCopy& machine) {
        ChangeWmi(machine, [](nlohmann::json& wmi) {
            nlohmann::json& rsp = WmiClass(wmi, "IA_ASF_RSP");
            rsp["properties"].erase("RSPOperatorKey");
            rsp["instances"][0].erase("RSPOperatorKey");
        });
    };
    // Captures noRspOperatorKey by copy and, besides removing the key, makes IsAsf2SecurePlatform
    // return 0.
    auto notSecure = [=](const MachineCopy& machine) {
        noRspOperatorKey(machine);
        ChangeWmi(machine, [](nlohmann::json& wmi) {
            WmiClass(wmi, "IA_ASF_RSP")["methods"]["IsAsf2SecurePlatform"]["outputs"]["ReturnValue"]
                                       ["value"] = 0;
        });
    };
    return {
        {"Intel: pass 2 before pass 4, the first supported adapter, secure function names, "
         "the RSP keys only encrypted",
         secure,
         SetDocument(kIntelTask, Destination("10.20.30.40") + Enable("True") + SelectedAdapter() +
                                     Functions("ASF Reset,ASF Power Cycle") + RspKeys()),
         Nothing,
         true,
         0,
         Keys(kGenerationKey, kOperatorKey, kAdminKey),
         {u"TaskProcessor::taskSet: Intel - process the RSP capable cheking for " + first,
          u"TaskProcessor::taskSet: set property Enable",
          u"TaskProcessor::taskSet: set property EnabledFunctions",
          u"TaskProcessor::CorrectFunctionNames - produced ASF Secure Reset",
          u"TaskProcessor::CorrectFunctionNames - produced ASF Power Cycle",
          u"TaskProcessor::taskSet: set property RSPGenerationKey",
          u"TaskProcessor::taskSet: set property AlertDestination"},
         [=](const MachineCopy& machine) {
             // Reads the service as the run left it.
             nlohmann::json service = AlertService(machine);
             EXPECT_EQ(service["SelectedAdapter"], Utf8(first));
             EXPECT_EQ(service["Enable"], true);
             // Both "ASF Reset" and "ASF Power Cycle" were sent; the trace shows the first renamed
             // to "ASF Secure Reset".
             EXPECT_EQ(service["EnabledFunctions"],
                       nlohmann::json({"ASF Secure Reset", "ASF Power Cycle"}));
             EXPECT_EQ(service["AlertDestination"], "10.20.30.40");
             // The WMI instance holds the administrator key in clear, while the event holds only
             // its cipher text.
             EXPECT_EQ(RspInstance(machine)["RSPAdministratorKey"], "AdminKey-0002");
         }},
        {"Intel: no supported adapter, ASF left off",
         secure,
         SetDocument(kIntelTask, Enable("True") + SelectedAdapter()),
         [](const MachineCopy& machine) {
             // With no supported adapter the task fails with return value -6. The row's actual
             // value is "first compatible adapter".
             ChangeWmi(machine, [](nlohmann::json& wmi) {
                 WmiClass(wmi, kService)["instances"][0]["SupportedAdapters"] =
                     nlohmann::json::array();
             });
         },
         false,
         -6,
         Status(kIntelTask,
                {Row(kIntelTask, u"i.SelectedAdapter", u"", u"first compatible adapter")}),
         {u"TaskProcessor::taskSet: Intel - get supported adapter",
          u"TaskProcessor::Run(set task)- ASF has not been enabled, return ERR_ASF_NOT_ENABLED"},
         [](const MachineCopy& machine) {
             // The copy returned by AlertService gives null for a key the run never wrote.
             EXPECT_TRUE(AlertService(machine)["SelectedAdapter"].is_null());
         }},
        {"Intel: i.Enable False switches ASF off without -6",
         secure,
         SetDocument(kIntelTask, Enable("False")),
         [](const MachineCopy& machine) {
             // ASF starts enabled on an adapter, so the switch to off is visible afterwards.
             ChangeWmi(machine, [](nlohmann::json& wmi) {
                 nlohmann::json& service = WmiClass(wmi, kService)["instances"][0];
                 service["Enable"] = true;
                 service["SelectedAdapter"] = "{2B9E4F3A-7C61-4D8E-9A05-1F6E3C7B8D22}";
             });
         },
         true,
         0,
         u"",
         {u"TaskProcessor::ProcessAsfEnablingForIntel(): i.Enable=False"},
         [](const MachineCopy& machine) { EXPECT_EQ(AlertService(machine)["Enable"], false); }},
        {"Intel: RSP differences reported without values where the platform is not secure",
         secure,
         SetDocument(kIntelTask, kAsfOn + Functions("ASF Reset") + RspKeys()),
         notSecure,
         true,
         0,
         Keys(kGenerationKey, kOperatorKey, kAdminKey) +
             Status(kIntelTask, {Row(kIntelTask, u"i.RSPOperatorKey", u"", u"")}),
         {u"TaskProcessor::taskSet: differencies detected , add to error list! i.RSPOperatorKey"},
         [](const MachineCopy& machine) {
             // Functions were still written even though the RSP difference was reported.
             EXPECT_EQ(AlertService(machine)["EnabledFunctions"], nlohmann::json({"ASF Reset"}));
         }},
        {"Intel: RSP differences not reported on a secure platform",
         secure,
         SetDocument(kIntelTask, kAsfOn + RspKeys()),
         noRspOperatorKey,
         true,
         0,
         Keys(kGenerationKey, kOperatorKey, kAdminKey),
         {u"TaskProcessor::taskSet: differencies detected , add to error list! i.RSPOperatorKey"},
         [](const MachineCopy& machine) {
             // The same difference line is traced, but no status row is expected, because the
             // platform is secure.
             EXPECT_EQ(RspInstance(machine)["RSPGenerationKey"], "GenerationKey-0001");
         }},
        {"Intel: an empty RSP key is not written; the others are",
         secure,
         SetDocument(kIntelTask,
                     kAsfOn +
                         IntelProperty("i.RSPGenerationKey", "IA_ASF_RSP", "RSPGenerationKey",
                                       "string", kRspClass, "  ") +
                         IntelProperty("i.RSPAdministratorKey", "IA_ASF_RSP", "RSPAdministratorKey",
                                       "string", kRspClass, "AdminKey-0002")),
         [](const MachineCopy& machine) {
             // An earlier value proves that the two-space key from the document left the stored
             // key alone.
             ChangeWmi(machine, [](nlohmann::json& wmi) {
                 WmiClass(wmi, "IA_ASF_RSP")["instances"][0]["RSPGenerationKey"] = "Old-Gen-1";
             });
         },
         false,
         0,
         Keys(u"", u"", kAdminKey) +
             Status(kIntelTask, {Row(kIntelTask, u"i.RSPGenerationKey", u"", u"")}),
         {u"TaskProcessor::taskSet: set property RSPAdministratorKey"},
         [](const MachineCopy& machine) {
             // Still the earlier key.
             EXPECT_EQ(RspInstance(machine)["RSPGenerationKey"], "Old-Gen-1");
             // Written even though the generation key was refused.
             EXPECT_EQ(RspInstance(machine)["RSPAdministratorKey"], "AdminKey-0002");
         }},
        {"Intel: a number that is no number is not written",
         secure,
         SetDocument(kIntelTask,
                     kAsfOn + IntelProperty("i.AlertInterval", kService, "AlertInterval", "int",
                                            kDestinationClass, "0x10")),
         [](const MachineCopy& machine) {
             // Declares the property uint32 and gives it 30, so the check can show that "0x10" was
             // not taken as 16.
             ChangeWmi(machine, [](nlohmann::json& wmi) {
                 nlohmann::json& service = WmiClass(wmi, kService);
                 service["properties"]["AlertInterval"] = {{"type", "uint32"}};
                 service["instances"][0]["AlertInterval"] = 30;
             });
         },
         false,
         0,
         Status(kIntelTask, {Row(kIntelTask, u"i.AlertInterval", u"0x10", u"")}),
         {u"TaskProcessor: i.AlertInterval not written: its value is no number"},
         [](const MachineCopy& machine) { EXPECT_EQ(AlertService(machine)["AlertInterval"], 30); }},
        {"Intel: nothing to report is an empty fragment; a class without GUID is not written",
         secure,
         SetDocument(kIntelTask, kAsfOn + Destination("10.20.30.40") + Functions("ASF Reset", "")),
         Nothing,
         true,
         0,
         u"",
         {u"TaskProcessor::taskSet: set property AlertDestination"},
         [](const MachineCopy& machine) {
             // The no-GUID class wrote nothing: EnabledFunctions is expected to be an empty array
             // after the run, while AlertDestination was written.
             nlohmann::json service = AlertService(machine);
             EXPECT_EQ(service["AlertDestination"], "10.20.30.40");
             EXPECT_EQ(service["EnabledFunctions"], nlohmann::json::array());
         }},
    };
}

// A missing file reads as an empty vector.
std::vector<uint8_t> ReadBytes(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

std::vector<SetCase> DashCases() {
    const std::string dash = "broadcom-dash-agent";
    // Read once from a throwaway copy as the baseline for values that failed writes must leave as
    // they were. The copy only has to live while the constructor reads.
    const AdapterConfig sample{MachineCopy(dash)};
    // Sizes that match the length attributes 270 and 3073 given with them in the first case.
    const std::vector<uint8_t> rsa = RawBytes(270, 3);
    const std::vector<uint8_t> cert = RawBytes(3073, 5);
    // Added to many documents so their checks can show the HTTP bit was written next to the
    // property that failed.
    const std::string http =
        BroadcomProperty("dash.EnableHTTP", "BRCM_DASH:EnableHTTP", "True", "bool");
    // The sample starts with HTTP off and this password, so these two checks show that nothing was
    // flushed.
    auto sampleConfigKept = [](const MachineCopy& machine) {
        AdapterConfig config(machine);
        EXPECT_EQ(config.settings.management.Number("flags") & kHttp, 0u);
        EXPECT_EQ(config.settings.account.Text("password"), "sample-only-1");
    };
    return {
        {"DASH: password, HTTP, timeout and the generation key set, RSA key and certificate stored",
         dash,
         DashDocument(
             BroadcomProperty("dash.AdminPasswd", "BRCM_DASH:AdminPasswd", Utf8(kDashPassword)) +
                 http +
                 BroadcomProperty("dash.EnableHTTPS", "BRCM_DASH:EnableHTTPS", "False", "bool") +
                 BroadcomProperty("dash.HTTP_TIMEOUT", "BRCM_DASH:HTTP_TIMEOUT", "120", "int") +
                 BroadcomProperty("b.GenKey", "BRCM_ASF_TABLE:GenerationKey", Utf8(kGenerationKey)),
             RawNode("rsa_file_content", "270", rsa) + RawNode("cert_file_content", "3073", cert)),
         Nothing,
         true,
         0,
         Keys(kGenerationKey, u"", u""),
         {u"TaskProcessor::DashProcessor: decrypt attempt for dash.AdminPasswd",
          u"TaskProcessor::DashKeysProcessor - Try to put RSA Key(size 270).",
          u"TaskProcessor::DashKeysProcessor - Try to put Cert Key(size 3073).",
          u"TaskProcessor::DashProcessor: recheck setted values"},
         [=](const MachineCopy& machine) {
             // Reads the adapter afresh after the run.
             AdapterConfig config(machine);
             // HTTP set and HTTPS cleared, as the document asked.
             EXPECT_EQ(config.settings.management.Number("flags") & (kHttp | kHttps), kHttp);
             EXPECT_EQ(config.settings.management.Number("httpTimeout"), 120u);
             EXPECT_EQ(config.settings.account.Text("password"), "Dash-Admin1");
             EXPECT_EQ(config.settings.account.Number("flags") & 3u, 1u);
             // The generation key is stored in clear, decrypted from the document's cipher text.
             EXPECT_EQ(config.Key("generationKey"), "GenerationKey-0001");
             // Raw compares the stored records byte for byte with what was sent.
             EXPECT_EQ(config.Raw(record_type::kRsaKey), rsa);
             EXPECT_EQ(config.Raw(record_type::kCertificate), cert);
         }},
        {"DASH: a 25-character administrator key is not written cut to 19",
         dash,
         DashDocument(http +
                      BroadcomProperty("b.AdminKey", "BRCM_ASF_TABLE:AdminKey", Utf8(kKey25))),
         Nothing,
         false,
         0,
         Status(kDashTask, {Row(kDashTask, u"b.AdminKey", u"", u"")}),
         {u"TaskProcessor::DashProcessor: decrypt attempt for b.AdminKey"},
         [=](const MachineCopy& machine) {
             // The key and its length must equal the baseline read from the untouched sample.
             AdapterConfig config(machine);
             EXPECT_EQ(config.Key("administratorKey"), sample.Key("administratorKey"));
             EXPECT_EQ(config.settings.rsp.Number("administratorKeyLength"),
                       sample.settings.rsp.Number("administratorKeyLength"));
             // The HTTP bit is written even though the administrator key failed.
             EXPECT_EQ(config.settings.management.Number("flags") & kHttp, kHttp);
         }},
        {"DASH: an administrator password without a value is not written",
         dash,
         DashDocument(http + WithoutValue(BroadcomProperty("dash.AdminPasswd",
                                                           "BRCM_DASH:AdminPasswd", ""))),
         Nothing,
         false,
         0,
         Status(kDashTask, {Row(kDashTask, u"dash.AdminPasswd", u"", u"")}),
         {u"TaskProcessor::DashProcessor: decrypt attempt for dash.AdminPasswd"},
         [=](const MachineCopy& machine) {
             // The password keeps the sample's value.
             AdapterConfig config(machine);
             EXPECT_EQ(config.settings.account.Text("password"), "sample-only-1");
         }},
        {"DASH: a timeout that is no number is not written",
         dash,
         DashDocument(http + BroadcomProperty("dash.HTTP_TIMEOUT", "BRCM_DASH:HTTP_TIMEOUT",
                                              "12abc", "int")),
         Nothing,
         false,
         0,
         Status(kDashTask, {Row(kDashTask, u"dash.HTTP_TIMEOUT", u"12abc", u"")}),
         {u"TaskProcessor: dash.HTTP_TIMEOUT not written: its value is no number"},
         [=](const MachineCopy& machine) {
             // The timeout keeps the baseline value, while the HTTP bit from the same document is
             // written.
             AdapterConfig config(machine);
             EXPECT_EQ(config.settings.management.Number("httpTimeout"),
                       sample.settings.management.Number("httpTimeout"));
             EXPECT_EQ(config.settings.management.Number("flags") & kHttp, kHttp);
         }},
        {"DASH: no properties and no keys",
         dash,
         DashDocument(""),
         Nothing,
         true,
         0,
         u"",
         {u"TaskProcessor::DashProcessor: process the values (0)"},
         sampleConfigKept},
        {"DASH: lower-case secret names are decrypted too",
         dash,
         DashDocument(
             BroadcomProperty("dash.adminpasswd", "BRCM_DASH:AdminPasswd", Utf8(kDashPassword)) +
             BroadcomProperty("B.GENKEY", "BRCM_ASF_TABLE:GenerationKey", Utf8(kLowerCaseKey))),
         Nothing,
         true,
         0,
         Keys(kLowerCaseKey, u"", u""),
         {u"TaskProcessor::DashProcessor: decrypt attempt for B.GENKEY"},
         [](const MachineCopy& machine) {
             // Secret names match regardless of case, so "dash.adminpasswd" and "B.GENKEY" are
             // decrypted too.
             AdapterConfig config(machine);
             EXPECT_EQ(config.settings.account.Text("password"), "Dash-Admin1");
             EXPECT_EQ(config.Key("generationKey"), "lower-case-1");
         }},
        {"DASH: an RSA key whose length attribute is 611 is not decoded",
         dash,
         DashDocument("", RawNode("rsa_file_content", "611", RawBytes(300, 1))),
         Nothing,
         true,
         0,
         u"",
         {u"TaskProcessor::DashKeysProcessor - Cannot decode Base64 content for RSA Key."},
         [](const MachineCopy& machine) {
             // Length 611 for 300 bytes: nothing is stored, and the task still succeeds.
             EXPECT_TRUE(AdapterConfig(machine).Raw(record_type::kRsaKey).empty());
         }},
        {"DASH: an RSA key without its length attribute is logged and not decoded",
         dash,
         DashDocument("", "<rsa_file_content>" + Utf8(Base64Encode(RawBytes(16, 1))) +
                              "</rsa_file_content>"),
         TurnEventLogsOn,
         true,
         0,
         u"",
         {u"TaskProcessor::DashKeysProcessor - Cannot decode Base64 content for RSA Key."},
         [](const MachineCopy& machine) {
             // TurnEventLogsOn in prepare is what makes this entry reach the nt-event-log outbox.
             std::vector<nlohmann::json> entries = ReadOutbox(machine, "nt-event-log");
             ASSERT_EQ(entries.size(), 1u);
             // Only the end of the first string is compared; what comes before the path and
             // message is not checked.
             EXPECT_TRUE(
                 FromUtf8(entries[0]["strings"][0].get<std::string>())
                     .ends_with(u"/Orbhelm:DashKeysProcessor: RSA key LENGTH attribute is empty"));
             EXPECT_TRUE(AdapterConfig(machine).Raw(record_type::kRsaKey).empty());
         }},
        {"DASH: an RSA key of 612 bytes under the length 610 is not stored",
         dash,
         DashDocument("", RawNode("rsa_file_content", "610", RawBytes(612, 1))),
         Nothing,
         true,
         0,
         u"",
         {u"TaskProcessor::DashKeysProcessor - Try to put RSA Key(size 612).",
          u"TaskProcessor::DashKeysProcessor - Loaded RSA Key size is exceeded MAX_RSA_KEY_LENGTH"},
         [](const MachineCopy& machine) {
             // 612 bytes under a length of 610: nothing is stored, and the task still succeeds.
             EXPECT_TRUE(AdapterConfig(machine).Raw(record_type::kRsaKey).empty());
         }},
        {"DASH: a secret that does not decrypt is not written",
         dash,
         DashDocument(BroadcomProperty("dash.AdminPasswd", "BRCM_DASH:AdminPasswd", "not base64!") +
                      http),
         Nothing,
         false,
         0,
         Status(kDashTask, {Row(kDashTask, u"dash.AdminPasswd", u"", u"")}),
         {u"TaskProcessor::DashProcessor: decrypt attempt for dash.AdminPasswd"},
         [](const MachineCopy& machine) {
             // Neither the password nor the HTTP bit alongside it is blocked by the failed
             // decryption.
             AdapterConfig config(machine);
             EXPECT_EQ(config.settings.account.Text("password"), "sample-only-1");
             EXPECT_EQ(config.settings.management.Number("flags") & kHttp, kHttp);
         }},
        {"DASH: a mismatch reports the value asked for and keeps the result",
         dash,
         DashDocument(BroadcomProperty("dash.SourceIP", "BRCM_ASF_TABLE:ASFSourceIP", "10.1.2.3")),
         Nothing,
         true,
         0,
         Status(kDashTask, {Row(kDashTask, u"dash.SourceIP", u"10.1.2.3", u"192.168.10.25")}),
         {u"TaskProcessor::DashProcessor: recheck failure: dash.SourceIP 10.1.2.3 192.168.10.25"},
         Nothing},
        {"DASH: markup in the values is escaped once in the row and in the trace",
         dash,
         DashDocument(BroadcomProperty("dash.Community", "BRCM_ASF_TABLE:SNMPCommunityName",
                                       "Comm&lt;&quot;unity-name-is-too-long")),
         Nothing,
         true,
         0,
         Status(kDashTask,
                {Row(kDashTask, u"dash.Community", u"Comm&lt;&quot;unity-name-is-too-long",
                     u"Comm&lt;&quot;unity-name-is")}),
         {u"TaskProcessor::DashProcessor: recheck failure: dash.Community "
          u"Comm&lt;&quot;unity-name-is-too-long Comm&lt;&quot;unity-name-is"},
         [](const MachineCopy& machine) {
             // The stored name is unescaped and keeps 19 characters: the 27-character
             // Comm<"unity-name-is-too-long becomes Comm<"unity-name-is.
             EXPECT_EQ(AdapterConfig(machine).settings.pet.Text("communityName"),
                       "Comm<\"unity-name-is");
         }},
        {"DASH: a fresh adapter's configuration without records gets the defaults",
         dash,
         DashDocument(
             http + BroadcomProperty("dash.HTTP_TIMEOUT", "BRCM_DASH:HTTP_TIMEOUT", "120", "int")),
         [](const MachineCopy& machine) {
             // A config of the single byte 0xFF stands for a fresh adapter with no records.
             nlohmann::json bmapi = ReadJson(machine, "bmapi.json");
             bmapi["adapters"][0]["config"] = "ff";
             WriteJson(machine, "bmapi.json", bmapi);
         },
         true,
         0,
         u"",
         {u"Broadcom Dash helper flush settings - SetConfig  is OK"},
         [](const MachineCopy& machine) {
             // The expected flags are the default value with the document's HTTP bit added.
             AdapterConfig config(machine);
             EXPECT_EQ(config.settings.management.Number("flags"), 0xFF0000A3u | kHttp);
             EXPECT_EQ(config.settings.management.Number("httpTimeout"), 120u);
             // The defaults also fill the community name.
             EXPECT_EQ(config.settings.pet.Text("communityName"), "public");
         }},
        {"DASH: a configuration that cannot be read is not written",
         dash,
         DashDocument(http + BroadcomProperty("dash.AdminPasswd", "BRCM_DASH:AdminPasswd",
                                              Utf8(kDashPassword))),
         [](const MachineCopy& machine) {
             // Only BmapiGetMgmtConfig gets this status sequence. Both properties are then
             // reported with empty values.
             AdapterStatuses(machine, {{"BmapiGetMgmtConfig", {0, 31}}});
         },
         false,
         0,
         Status(kDashTask, {Row(kDashTask, u"dash.EnableHTTP", u"", u""),
                            Row(kDashTask, u"dash.AdminPasswd", u"", u"")}),
         {u"Read NVRAM result -31:"},
         sampleConfigKept},
        {"DASH: a flush the adapter refuses",
         dash,
         DashDocument(http),
         [](const MachineCopy& machine) {
             // The flush failure adds a row with an empty property ahead of the property's own
             // row.
             AdapterStatuses(machine, {{"BmapiSetMgmtConfig", {0, 31}}});
         },
         false,
         0,
         Status(kDashTask,
                {Row(kDashTask, u"", u"", u""), Row(kDashTask, u"dash.EnableHTTP", u"1", u"")}),
         {u"Broadcom Dash helper flush settings - unable to process SetConfig "},
         Nothing},
        {"DASH: after a flush the adapter refuses, no RSA key or certificate is written",
         dash,
         DashDocument(http, RawNode("rsa_file_content", "16", RawBytes(16, 9)) +
                                RawNode("cert_file_content", "16", RawBytes(16, 7))),
         [](const MachineCopy& machine) {
             // A three-entry status sequence for BmapiSetMgmtConfig. Both raw nodes get failure
             // rows, and neither record is stored.
             AdapterStatuses(machine, {{"BmapiSetMgmtConfig", {0, 31, 0}}});
         },
         false,
         0,
         Status(kDashTask,
                {Row(kDashTask, u"", u"", u""), Row(kDashTask, u"dash.EnableHTTP", u"1", u""),
                 Row(kDashTask, u"rsa_file_content", u"", u""),
                 Row(kDashTask, u"cert_file_content", u"", u"")}),
         {u"Broadcom Dash helper flush settings - unable to process SetConfig "},
         [](const MachineCopy& machine) {
             // Neither raw record exists, and the HTTP bit is still clear.
             AdapterConfig config(machine);
             EXPECT_TRUE(config.Raw(record_type::kRsaKey).empty());
             EXPECT_TRUE(config.Raw(record_type::kCertificate).empty());
             EXPECT_EQ(config.settings.management.Number("flags") & kHttp, 0u);
         }},
        {"DASH: a value that cannot be read back fails the task",
         dash,
         DashDocument(http),
         [](const MachineCopy& machine) {
             // A four-entry sequence for BmapiGetMgmtConfig. The readback, not the write, is what
             // fails the task.
             AdapterStatuses(machine, {{"BmapiGetMgmtConfig", {0, 0, 31, 0}}});
         },
         false,
         0,
         Status(kDashTask, {Row(kDashTask, u"dash.EnableHTTP", u"1", u"")}),
         {u"TaskProcessor::DashProcessor: recheck setted values", u"Read NVRAM result -31:",
          u"TaskProcessor::DashProcessor: recheck failure: dash.EnableHTTP 1 "},
         [](const MachineCopy& machine) {
             // The HTTP bit was written even though the readback failed.
             EXPECT_EQ(AdapterConfig(machine).settings.management.Number("flags") & kHttp, kHttp);
         }},
        {"DASH: on the emulation file nothing is set, and the recheck reads the file",
         "broadcom-dash-emulation",
         DashDocument(http),
         [](const MachineCopy& machine) { machine.Write("agent-extension.json", "{}"); },
         false,
         0,
         Status(kDashTask, {Row(kDashTask, u"dash.EnableHTTP", u"1", u"")}),
         {u"Broadcom Dash helper read from emulation",
          u"TaskProcessor::DashProcessor: recheck setted values",
          u"Broadcom Dash helper read from emulation"},
         [](const MachineCopy& machine) {
             // The emulation file must stay byte for byte as in the source sample.
             const fs::path file = fs::path("drive") / "C" / "Dash" / "dashfw.cfg";
             EXPECT_EQ(ReadBytes(machine.path() / file),
                       ReadBytes(fs::path(ORBHELM_SOURCE_DIR) / "examples" / "machines" /
                                 "broadcom-dash-emulation" / file));
         }},
        {"DASH: an RSA key the adapter refuses",
         dash,
         DashDocument("", RawNode("rsa_file_content", "16", RawBytes(16, 9))),
         [](const MachineCopy& machine) {
             // The write succeeds, but the RSA key is refused.
             AdapterStatuses(machine, {{"BmapiSetMgmtConfig", {0, 0, 31}}});
         },
         false,
         0,
         Status(kDashTask, {Row(kDashTask, u"rsa_file_content", u"", u"")}),
         {u"BMCfgHelper::PutRsaKey(): Put Raw RSA key - Failure at the bmcfgWriteNVRAM"},
         Nothing},
        {"Broadcom set document on the DASH adapter: the three keys",
         dash,
         SetDocument(
             kBroadcomSetTask,
             BroadcomProperty("b.GenKey", "BRCM_ASF_TABLE:GenerationKey", Utf8(kGenerationKey)) +
                 BroadcomProperty("b.OperatorKey", "BRCM_ASF_TABLE:OperatorKey",
                                  Utf8(kOperatorKey)) +
                 BroadcomProperty("b.AdminKey", "BRCM_ASF_TABLE:AdminKey", Utf8(kAdminKey))),
         Nothing,
         true,
         0,
         Keys(kGenerationKey, kOperatorKey, kAdminKey),
         {u"TaskProcessor::DashProcessor: decrypt attempt for b.OperatorKey"},
         [](const MachineCopy& machine) {
             // All three keys are stored in clear, each in its own field.
             AdapterConfig config(machine);
             EXPECT_EQ(config.Key("generationKey"), "GenerationKey-0001");
             EXPECT_EQ(config.Key("operatorKey"), "OperatorKey-0003");
             EXPECT_EQ(config.Key("administratorKey"), "AdminKey-0002");
         }},
    };
}

// Each case gets a fresh copy and task.xml in storage. prepare runs next, so it can overwrite
// anything, including agent-extension.json. The checks then cover the result document, the events,
// the traced lines and the machine state.
void RunCases(const std::vector<SetCase>& cases) {
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.name);
        MachineCopy machine(c.machine);
        // The storage folder may be missing from a sample, so it is created before task.xml is
        // written.
        fs::create_directories(machine.path() / "storage");
        machine.Write("storage/task.xml", c.document);
        c.prepare(machine);
        ProgramRun run = RunTaskItem(machine, "task.xml");
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(StorageItem(machine, "result.xml"), ResultDocument(c.success, c.returnValue));

        std::vector<std::u16string> bodies = EventBodies(machine);
        // Three events only when the run succeeded with 0: the combined event, the discovery
        // inventory and the success status. Otherwise there are two.
        const bool succeeded = c.success && c.returnValue == 0;
        EXPECT_EQ(bodies.size(), succeeded ? 3u : 2u);
        // A wrong count skips the rest of the case, so bodies is never indexed out of range.
        if (bodies.size() != (succeeded ? 3u : 2u)) {
            continue;
        }
        EXPECT_EQ(bodies[0], Combined(c.fragment));
        EXPECT_TRUE(IsDiscoveryInventory(bodies[1])) << ToUtf8(bodies[1]);
        if (succeeded) {
            // DASH documents get the DASH task. Other documents are matched by machine, with the
            // Broadcom set task as the fallback.
            const bool dashForm = c.document.starts_with("<agentXml>");
            const Task& task = dashForm                           ? kDashTask
                               : c.machine == "intel-asf2-secure" ? kIntelTask
                                                                  : kBroadcomSetTask;
            EXPECT_EQ(bodies[2], Succeeded(task));
        }
        // Each line is searched from the position of the previous match. On a miss the search
        // returns to the start, so the later lines are still checked.
        auto at = run.trace.begin();
        for (const std::u16string& line : c.traced) {
            at = std::find(at, run.trace.end(), line);
            EXPECT_NE(at, run.trace.end()) << "traced in order: " << ToUtf8(line);
            if (at == run.trace.end()) {
                at = run.trace.begin();
            }
        }
        // Last, once events and trace have been checked, the case inspects the PC itself.
        c.check(machine);
    }
}

// Runs the Intel ASF cases against the intel-asf2-secure sample.
TEST(TaskSetEndToEnd, IntelAsf) { RunCases(IntelCases()); }

// Runs the DASH cases, most on broadcom-dash-agent and one on the emulation sample.
TEST(TaskSetEndToEnd, BroadcomDash) { RunCases(DashCases()); }

}  // namespace
}  // namespace orbhelm::test
