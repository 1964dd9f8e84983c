// Get tasks on the sample machines: the data classes of the combined event, the discovery
// inventory and the success status that follow it, the result document, and the machine folder,
// which a get task leaves as it was but for the result document. Secrets leave only as the
// task password's cipher texts.
#include <gtest/gtest.h>

#include <functional>

#include "common/base64.h"
#include "common/md5.h"
#include "common/rc4.h"
#include "e2e/task_outcome.h"
#include "support/xml_helpers.h"
#include "task/crypto_cases.h"
#include "task/get_task_rows.h"

namespace orbhelm::test {
namespace {

// The cipher text of the default task password and salt, as the base provider makes it: RC4
// with the first 40 bits of MD5(salt, password) over the UTF-16LE text.
std::u16string CipherText(std::u16string_view plainText) {
    // The key material is the salt followed by the password's UTF-16LE bytes, low byte first, so a
    // password of u"Ab" adds 'A', 0, 'b', 0.
    std::vector<uint8_t> material(kDefaultTaskSalt.begin(), kDefaultTaskSalt.end());
    for (char16_t c : std::u16string_view(kDefaultTaskPassword)) {
        material.push_back(static_cast<uint8_t>(c));
        material.push_back(static_cast<uint8_t>(c >> 8));
    }
    // One digest over salt and password together; the order matters, because the salt bytes come
    // first in the material.
    Md5Digest digest = Md5::Of(material);
    // Value initialization leaves the eleven bytes after the copied five at zero, and the whole
    // 16-byte array goes to Rc4.
    std::array<uint8_t, 16> key{};
    std::copy_n(digest.begin(), 5, key.begin());
    std::vector<uint8_t> bytes;
    // The plain text is encrypted as UTF-16LE too, so each character gives two cipher bytes: "AB"
    // gives four bytes before Base64.
    for (char16_t c : plainText) {
        bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    // Apply changes the bytes in place, and only those encrypted bytes are Base64-encoded for the
    // result.
    Rc4(key).Apply(bytes);
    return Base64Encode(bytes);
}

// CipherText always uses the default password and salt, so only cases with that password are
// compared. Cases with any other password are passed over without an assertion.
TEST(TaskGetEndToEnd, CipherTextsOfTheBaseProvider) {
    for (const CryptoCase& c : CryptoCases()) {
        if (c.password == kDefaultTaskPassword) {
            // The plain text is streamed on failure so the failing case can be told apart from the
            // others.
            EXPECT_EQ(CipherText(c.plainText), c.cipherText) << ToUtf8(c.plainText);
        }
    }
}

// Wraps one row, which must bring its own trailing newline, in the discovery inventory body.
// IsDiscoveryInventory recognises this body by the same prefix.
std::u16string DiscoveryInventory(std::u16string_view row) {
    return u"<body>\n<inventory>\n<dataClass guid=\"BD10D58F-72BE-4e2e-83BF-192B0E175B57\">\n"
           u"<data>\n<resource>\n" +
           std::u16string(row) + u"</resource>\n</data>\n</dataClass>\n</inventory>\n</body>";
}

// The inventory expected after every Intel case, and the default of Case::inventory.
const std::u16string kIntelInventory = DiscoveryInventory(
    u"<row c0=\"44454C4C-3700-1037-8051-B4C04F4B3331\" c1=\"0\" c2=\"0\" c3=\"0\" c4=\"0\" "
    u"c5=\"0\" c6=\"\" c7=\"0\" c8=\"\" c9=\"0\" c10=\"0\" c11=\"0\" c12=\"\" c13=\"0\" "
    u"c14=\"\" />\n");
// The inventory that the broadcom-dash-configured cases pass in place of the Intel one.
const std::u16string kDashInventory = DiscoveryInventory(
    u"<row c0=\"A7E3C2D1-5B6F-11DE-8C4A-0024811F3A9B\" c1=\"1\" c2=\"0\" c3=\"0\" c4=\"0\" "
    u"c5=\"0\" c6=\"\" c7=\"0\" c8=\"\" c9=\"1\" c10=\"1\" c11=\"0\" c12=\"\" c13=\"1\" "
    u"c14=\"12.4.14.3\" />\n");

// Data class GUIDs handed to DataClassOf when the expected combined events of the rights and
// settings cases are built.
constexpr char16_t kRights[] = u"DB24F51E-DDAA-4d02-8B67-3565F29FEED8";
constexpr char16_t kAsfSettings[] = u"3E7A1C54-8B20-4F6D-9A13-5C2E8D4B7F01";
constexpr char16_t kDashSettings[] = u"7C90E2B5-1A4D-4E38-B6F2-0D9A3C5E8B24";

// The keys and the password of broadcom-dash-configured, and the key that
// get-rights-from-task.xml gives.
const std::u16string kSecrets[] = {u"GenKey-0x5A17", u"AdminKey-123", u"Oper&\"<Key>\"",
                                   u"Dash-Admin1"};

// Every text the run handed out: traces, events, event log entries, the result document.
std::vector<std::u16string> Outputs(const MachineCopy& machine, const ProgramRun& run) {
    // Trace lines come first. Each event body and each event log entry follows, the entries
    // serialized with dump so they can be searched as text.
    std::vector<std::u16string> texts = run.trace;
    for (const std::u16string& body : EventBodies(machine)) {
        texts.push_back(body);
    }
    for (const nlohmann::json& entry : ReadOutbox(machine, "nt-event-log")) {
        texts.push_back(FromUtf8(entry.dump()));
    }
    // The result document is read as UTF-8 and widened, so the secrets can be searched for in it
    // like the other outputs.
    texts.push_back(FromUtf8(StorageItem(machine, "result.xml")));
    return texts;
}

// Each case runs one get task item on a fresh copy of a sample machine. It checks the trace, the
// exact list of posted events, the result document, the folder apart from result.xml, and that no
// secret appears in clear or escaped.
TEST(TaskGetEndToEnd, SampleGetTasks) {
    struct Case {
        std::string name;
        std::string machine;
        std::string file;
        std::vector<std::u16string> dataClasses;  // of the combined event; none: not posted
        std::vector<std::u16string> traced;
        // The DASH cases replace this with kDashInventory.
        std::u16string inventory = kIntelInventory;
        // False means no success status event is expected and the result document reports @Success
        // 0.
        bool success = true;
        // Runs on the copy before the folder snapshot is taken, so its edits count as the folder's
        // state before the run.
        std::function<void(const MachineCopy&)> prepare = [](const MachineCopy&) {};
    };
    const Case cases[] = {
        {"the ASF settings of the selected instance",
         "intel-asf",
         "get-asf-settings.xml",
         {DataClassOf(u"D2A030AD-0D66-43b2-A11A-D0AC246E8FF9",
                      u"<row c0=\"1\" c1=\"{2b9e4f3a-7c61-4d8e-9a05-1f6e3c7b8d22}\" />\n")},
         {u"TaskProcessor::taskGet: properties sorted: 1",
          u"TaskProcessor::taskGet: Checkpoint 4-1: c0=\"1\" "
          u"c1=\"{2b9e4f3a-7c61-4d8e-9a05-1f6e3c7b8d22}\" ",
          u"TaskProcessor::taskGet: dataclass added to the combined event"}},
        {"three instances, three rows; escaped once in both columns; texts of the class",
         "intel-asf-inventory",
         "get-network-adapters.xml",
         {DataClassOf(u"5B8E3F21-6C4A-4D97-A0E5-9F1B2C7D3E48",
                      u"<row c0=\"Intel(R) 82566DM-2 Gigabit Network Connection\" "
                      u"c4=\"Intel(R) 82566DM-2 Gigabit Network Connection\" c1=\"2\" "
                      u"c2=\"2 = Connected\" c3=\"00:1A:A0:3C:55:E1\" />\n"
                      u"<row c0=\"Broadcom NetXtreme 57xx Gigabit Controller\" "
                      u"c4=\"Broadcom NetXtreme 57xx Gigabit Controller\" c1=\"7\" "
                      u"c2=\"7 = Media disconnected\" c3=\"\" />\n"
                      u"<row c0=\"VPN &quot;Office&quot; &lt;Tunnel&gt; &amp; Co\" "
                      u"c4=\"VPN &quot;Office&quot; &lt;Tunnel&gt; &amp; Co  \" c1=\"0\" "
                      u"c2=\"0 = Disconnected\" c3=\"02:50:F2:00:00:01\" />\n")},
         {}},
        {"functions for the user, then the administrator; one row per array element",
         "intel-asf-inventory",
         "get-asf-functions.xml",
         {DataClassOf(u"81925570-d7ed-4e4e-87e4-8c4a293ac4d9",
                      u"<row c0=\"{6C1D5B7E-90A4-4C1B-8E2F-7A3D2B8F4C11}\" "
                      u"c1=\"Broadcom NetXtreme 57xx Gigabit Controller\" />\n"
                      u"<row c0=\"{2B9E4F3A-7C61-4D8E-9A05-1F6E3C7B8D22}\" "
                      u"c1=\"Intel(R) 82566DM-2 Gigabit Network Connection\" />\n"),
          DataClassOf(u"ACB6EECA-AC17-4ca9-A046-77165C0EFED9",
                      u"<row c0=\"16\" c1=\"ASF Reset\" c2=\"1\" c3=\"User\"/>\n"
                      u"<row c0=\"17\" c1=\"ASF Power Up\" c2=\"1\" c3=\"User\"/>\n"
                      u"<row c0=\"18\" c1=\"ASF Power Down\" c2=\"0\" c3=\"User\"/>\n"
                      u"<row c0=\"19\" c1=\"ASF Power Cycle Reset\" c2=\"0\" c3=\"User\"/>\n"
                      u"<row c0=\"16\" c1=\"ASF Reset\" c2=\"1\" c3=\"Administrator\"/>\n"
                      u"<row c0=\"17\" c1=\"ASF Power Up\" c2=\"1\" c3=\"Administrator\"/>\n"
                      u"<row c0=\"18\" c1=\"ASF Power Down\" c2=\"1\" c3=\"Administrator\"/>\n"
                      u"<row c0=\"19\" c1=\"ASF Power Cycle Reset\" c2=\"1\" "
                      u"c3=\"Administrator\"/>\n")},
         {u"TaskProcessor::taskGet: Checkpoint 2 ", u"TaskProcessor::taskGet: Checkpoint 3: 2"}},
        {"Intel: Broadcom properties with the task's values, mask 5, both operator names; a "
         "DASH property skipped; a lower-case key name encrypted",
         "intel-asf-inventory",
         "get-rights-from-task.xml",
         {DataClassOf(kAsfSettings,
                      u"<row c0=\"True\" c2=\"" + CipherText(u"GenKey-0x5A17") + u"\" />\n"),
          DataClassOf(kRights, RightsRows(5, u"Operator") + RightsRows(3, u"Operator") +
                                   RightsRows(12, u"Administrator"))},
         {u"TaskProcessor::taskGet: Dash property , but vendor is not capable:BRCM_DASH:EnableHTTP",
          u"TaskProcessor::taskGet: Checkpoint 1: 3 ",
          u"TaskProcessor::taskGet: Rights is c0=\"4\" c1=\"PowerReset\" c2=\"1\" c3=\"Operator\""}},
        {"groups that report nothing; a row of empty columns; a mask that is no number",
         "intel-asf-inventory",
         "get-empty-groups.xml",
         {DataClassOf(u"D2A030AD-0D66-43b2-A11A-D0AC246E8FF9", u"<row c0=\"\" c1=\"\" />\n")},
         {u"TaskProcessor::taskGet: properties sorted: 5",
          u"TaskProcessor::taskGet: Dash property , but vendor is not capable:BRCM_DASH:EnableHTTPS",
          u"TaskProcessor::taskGet: Empty dataclass rows - skipped",
          u"TaskProcessor::taskGet: exeception during gathering inventory"}},
        {"DASH: ASF and DASH properties, keys and password as cipher texts, both roles",
         "broadcom-dash-configured",
         "get-dash-settings.xml",
         {DataClassOf(kAsfSettings,
                      u"<row c0=\"1\" c1=\"pub&amp;&quot;&lt;lic&gt;&quot;\" c2=\"10.20.0.5\" "
                      u"c3=\"60\" c4=\"" +
                          CipherText(u"GenKey-0x5A17") + u"\" c5=\"" + CipherText(u"AdminKey-123") +
                          u"\" c6=\"" + CipherText(u"Oper&\"<Key>\"") + u"\" c7=\"\" />\n"),
          DataClassOf(kDashSettings, u"<row c0=\"0\" c1=\"30\" c2=\"Administrator\" c3=\"" +
                                         CipherText(u"Dash-Admin1") + u"\" />\n"),
          DataClassOf(kRights, RightsRows(5, u"Operator") + RightsRows(15, u"Administrator") +
                                   RightsRows(5, u"Operator"))},
         {u"TaskProcessor::Run: ASF vendor is 3.",
          u"BMCfg call - property BRCM_DASH:AdminPasswd c3"},
         kDashInventory},
        {"DASH: a configuration that cannot be read fails the task",
         "broadcom-dash-configured",
         "get-dash-settings.xml",
         {},
         {u"TaskProcessor::taskGet: unable to read the Broadcom/DASH network adapter",
          u"TaskProcessor::Run: get task result is 0 and nResult is 0"},
         kDashInventory,
         false,
         [](const MachineCopy& machine) {
             std::ifstream file(machine.path() / "bmapi.json");
             // ordered_json keeps the file's key order when it is dumped back.
             nlohmann::ordered_json bmapi = nlohmann::ordered_json::parse(file);
             // Detection reads the configuration; the get task's own read fails.
             bmapi["adapters"][0]["statuses"] = {{"BmapiGetMgmtConfig", {0, 31}}};
             // Written with an indent of 2, like the other JSON edits of the machine copy.
             machine.Write("bmapi.json", bmapi.dump(2));
         }},
    };
    // Each case gets its own MachineCopy, so no case's edits or outputs reach another case.
    for (const Case& c : cases) {
        MachineCopy machine(c.machine);
        c.prepare(machine);
        // The snapshot is taken after prepare and before the run, so the comparison covers only
        // what the task itself changes.
        std::map<std::string, std::string> before = FolderContent(machine.path());
        ProgramRun run = RunTaskItem(machine, c.file);
        EXPECT_EQ(run.exitCode, 0) << c.name;
        // Every get task traces this line, whether or not it succeeds.
        EXPECT_TRUE(run.Traced(u"TaskProcessor::taskGet: started")) << c.name;
        // Traced checks only that a line is present, not where it comes in the trace.
        for (const std::u16string& line : c.traced) {
            EXPECT_TRUE(run.Traced(line)) << c.name << ": " << ToUtf8(line);
        }

        std::vector<std::u16string> expected;
        // With no data classes, no combined event is expected at all; an empty combined body is
        // not expected.
        if (!c.dataClasses.empty()) {
            // The data class fragments are joined with no separator. For classes A and B the body
            // is "<body><inventory>AB</inventory></body>".
            std::u16string combined = u"<body><inventory>";
            for (const std::u16string& dataClass : c.dataClasses) {
                combined += dataClass;
            }
            expected.push_back(combined + u"</inventory></body>");
        }
        // The discovery inventory comes second, or first when there is no combined event.
        expected.push_back(c.inventory);
        if (c.success) {
            // The success status is the ASF form with an empty name, GUID and instance, and code
            // 0.
            expected.push_back(StatusEvent(false, u"", u"", u"", 0, u"Succeeded."));
        }
        // The events are compared as a whole list, so an extra, missing or reordered event fails
        // the case.
        EXPECT_EQ(EventBodies(machine), expected) << c.name;
        // The return value is 0 for both outcomes; only @Success differs.
        EXPECT_EQ(StorageItem(machine, "result.xml"), ResultDocument(c.success, 0)) << c.name;

        std::map<std::string, std::string> after = FolderContent(machine.path());
        // erase must remove exactly one entry, so result.xml has to exist after the run. If a
        // sample already held it, before would keep that entry and the comparison below would
        // fail.
        EXPECT_EQ(after.erase("storage/result.xml"), 1u) << c.name;
        EXPECT_EQ(after, before) << c.name;

        // Each secret is looked for both as it is and in its attribute-escaped form, in every
        // output text.
        for (const std::u16string& output : Outputs(machine, run)) {
            for (const std::u16string& secret : kSecrets) {
                EXPECT_EQ(output.find(secret), std::u16string::npos)
                    << c.name << ": " << ToUtf8(output);
                EXPECT_EQ(output.find(EscapeAttribute(secret)), std::u16string::npos)
                    << c.name << ": " << ToUtf8(output);
            }
        }
    }
}

}  // namespace
}  // namespace orbhelm::test
