// TASK on the sample machines, as the agent runs it: the status event posted, the result
// document written through the agent's extension library, and the exit code.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/task_outcome.h"
#include "platform/xml_dom.h"

namespace orbhelm::test {
namespace {

constexpr char16_t kZero[] = u"00000000-0000-0000-0000-000000000000";

// A get task whose schema holds elements nested down to `depth`, the document element counted.
std::string NestedGetTask(int depth) {
    // The taskGet element counts as depth 1 and schema as depth 2, so only depth minus 2 x
    // elements are added. For example, depth 5 gives i = 2, 3, 4, which is three x elements, and
    // the deepest x sits at depth 5. Any depth of 2 or less adds none.
    std::string text = "<taskGet><schema>";
    // For NestedGetTask(1000000) this adds 999998 opening tags of 3 characters each, and the loop
    // below adds as many closing tags of 4 characters each, about 7 MB of text in all.
    for (int i = 2; i < depth; ++i) {
        text += "<x>";
    }
    // The closing tags mirror the openings so the document stays well-formed, and depth is the
    // only thing that can make the parser refuse it.
    for (int i = 2; i < depth; ++i) {
        text += "</x>";
    }
    return text + "</schema></taskGet>";
}

// Every failure before a branch runs: its status, posted at once, and its result document.
TEST(TaskEndToEnd, FailuresOfTheFirstPhase) {
    // One row per failure. returnValue is what ResultDocument expects, while code and message are
    // what the status event carries; only the unreadable item gives them different values (-2 and
    // -1).
    struct Case {
        std::string name;
        std::string machine;
        std::string file;
        int32_t returnValue;
        int32_t code;
        std::u16string message;
        std::u16string trace;  // the failure as Run traces it
        // Passed as StatusEvent's first argument. Only the DASH case sets it.
        bool dashForm = false;
        // These three defaults fit the intel-asf sample items. The no-adapter case overrides all
        // three with empty strings, and the DASH case overrides them with its own task's
        // identifiers.
        std::u16string taskName = u"Set ASF Settings";
        std::u16string taskGuid = kZero;
        std::u16string instanceGuid = kZero;
        std::string text = "";  // the item's text, when it is not a sample's
    };
    const std::u16string noAdapter = u"Unable to detect Broadcom or Intel ASF compatible adapter.";
    // The nested cases reuse one item name and supply their own text. The first sits one level
    // past kMaxElementDepth and the second far past it, and both must fail the same way as text
    // that is not XML.
    const Case cases[] = {
        {"unreadable item", "intel-asf", "missing.xml", -2, -1, u"Failed to create XML object.",
         u"TaskProcessor::Run: Failed to load XmlDocument from storage."},
        {"not XML", "intel-asf", "not-xml.xml", -2, -2, u"Failed to load task XML.",
         u"TaskProcessor::Run: Failed to load task XML."},
        {"DOCTYPE", "intel-asf", "doctype.xml", -2, -2, u"Failed to load task XML.",
         u"TaskProcessor::Run: Failed to load task XML."},
        {"nested past the limit", "intel-asf", "nested.xml", -2, -2, u"Failed to load task XML.",
         u"TaskProcessor::Run: Failed to load task XML.", false, u"Set ASF Settings", kZero, kZero,
         NestedGetTask(platform::kMaxElementDepth + 1)},
        {"nested far past the limit", "intel-asf", "nested.xml", -2, -2,
         u"Failed to load task XML.", u"TaskProcessor::Run: Failed to load task XML.", false,
         u"Set ASF Settings", kZero, kZero, NestedGetTask(1000000)},
        {"unknown task type", "intel-asf", "unknown-type.xml", -4, -4, u"Unknown task type.",
         u"TaskProcessor::Run: Unknown task type"},
        {"no adapter", "no-management-hardware", "get-asf-settings.xml", -3, -3, noAdapter,
         u"TaskProcessor::Run: Unable to detect Broadcom ASF/DASH compatible adapter vendor.",
         false, u"", u"", u""},
        {"DASH set on Intel ASF", "intel-asf", "dash-set.xml", -3, -3, noAdapter,
         u"TaskProcessor::Run: Unable to detect Broadcom DASH compatible adapter.", true,
         u"Configure DASH", u"0B6E2D71-5C38-4F9A-B2E4-8A1D7C3F5E60",
         u"93F5A2C8-1D6B-4E07-9C4A-2B8E6F0D1A37"},
    };
    // Each case gets a fresh MachineCopy, so nothing written by one case can reach the next.
    for (const Case& c : cases) {
        MachineCopy machine(c.machine);
        // Written text replaces the item in the copy's storage. The nested cases rely on this
        // because their items are generated here.
        if (!c.text.empty()) {
            machine.Write("storage/" + c.file, c.text);
        } else if (c.machine != "intel-asf") {
            std::filesystem::create_directories(machine.path() / "storage");
            std::filesystem::copy_file(std::filesystem::path(ORBHELM_SOURCE_DIR) /
                                           "examples/machines/intel-asf/storage" / c.file,
                                       machine.path() / "storage" / c.file);
        }
        // A first-phase failure still ends the run with 0. The failure shows only in the status
        // event, the result document and the trace.
        ProgramRun run = RunTaskItem(machine, c.file);
        EXPECT_EQ(run.exitCode, 0) << c.name;
        // Exactly one event is posted, the status. No inventory or combined event comes before it.
        EXPECT_EQ(EventBodies(machine),
                  std::vector<std::u16string>{StatusEvent(c.dashForm, c.taskName, c.taskGuid,
                                                          c.instanceGuid, c.code, c.message)})
            << c.name;
        EXPECT_EQ(StorageItem(machine, "result.xml"), ResultDocument(false, c.returnValue))
            << c.name;
        EXPECT_TRUE(run.Traced(c.trace)) << c.name;
        // Run reports finishing with 0, and the agent's leave line must be the very last trace
        // entry.
        EXPECT_TRUE(run.Traced(u"TaskProcessor::Run: Finish with 0")) << c.name;
        EXPECT_EQ(run.trace.back(), u"Leave the Orbhelm with 0") << c.name;
    }
}

// Every machine copy checks the bodies posted on it with a strict parser when it goes: a body
// that is no XML fails the test that posted it.
TEST(TaskEndToEnd, EveryPostedBodyIsReadByAStrictParser) {
    // The record is one line of outbox/events.jsonl. failure is the text the copy's end-of-life
    // check must report, matched as a substring.
    struct Case {
        const char* name;
        std::string record;
        const char* failure;  // none: the body passes
    };
    const Case cases[] = {
        {"a well-formed body", R"({"eventClass":"E","body":"<body><a b=\"1\"/></body>"})", nullptr},
        {"a column twice", R"({"eventClass":"E","body":"<body><row c0=\"1\" c0=\"2\"/></body>"})",
         "posted a body that is no XML"},
        {"a control character", R"({"eventClass":"E","body":"<body>\u0001</body>"})",
         "posted a body that is no XML"},
        {"markup in a value", R"({"eventClass":"E","body":"<body><row c0=\"<\"/></body>"})",
         "posted a body that is no XML"},
        {"no event record", R"({"eventClass":"E"})", "is no event record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The machine copy lives and dies inside the lambda, so its check on the posted bodies
        // runs within EXPECT_NONFATAL_FAILURE. That macro needs exactly one nonfatal failure whose
        // message contains c.failure.
        auto postAndEnd = [&] {
            MachineCopy machine;
            // The record goes under outbox, so that folder is created before Write.
            std::filesystem::create_directories(machine.path() / "outbox");
            machine.Write("outbox/events.jsonl", c.record + "\n");
        };
        // The well-formed case runs outside the macro, so any failure its check raised would fail
        // this test directly.
        if (c.failure == nullptr) {
            postAndEnd();
        } else {
            EXPECT_NONFATAL_FAILURE(postAndEnd(), c.failure);
        }
    }
}

// A document at the nesting limit is a task like any other.
TEST(TaskEndToEnd, ADocumentAtTheNestingLimitRuns) {
    // This is the boundary the first-phase test crosses by one. At exactly kMaxElementDepth the
    // item loads, is read as task type 2 and succeeds.
    MachineCopy machine("intel-asf");
    machine.Write("storage/nested.xml", NestedGetTask(platform::kMaxElementDepth));
    ProgramRun run = RunTaskItem(machine, "nested.xml");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.Traced(u"TaskProcessor::Run: Task type is 2."));
    EXPECT_EQ(StorageItem(machine, "result.xml"), ResultDocument(true, 0));
}

// This is the inventory posted second by every successful get or set here. It is compared as exact
// text, newlines and the space before "/>" included.
std::u16string DiscoveryInventory() {
    return u"<body>\n<inventory>\n<dataClass guid=\"BD10D58F-72BE-4e2e-83BF-192B0E175B57\">\n"
           u"<data>\n<resource>\n<row c0=\"44454C4C-3700-1037-8051-B4C04F4B3331\" c1=\"0\" "
           u"c2=\"0\" c3=\"0\" c4=\"0\" c5=\"0\" c6=\"\" c7=\"0\" c8=\"\" c9=\"0\" c10=\"0\" "
           u"c11=\"0\" c12=\"\" c13=\"0\" c14=\"\" />\n</resource>\n</data>\n</dataClass>\n"
           u"</inventory>\n</body>";
}

// The data class that the get task of get-asf-settings.xml gathers, as the combined event.
std::u16string AsfSettingsEvent(std::u16string_view row) {
    // The row is spliced between the resource tags and must end with its own newline, as both
    // callers' rows do.
    return u"<body><inventory><dataClass guid=\"D2A030AD-0D66-43b2-A11A-D0AC246E8FF9\">\n"
           u"<data>\n<resource>\n" +
           std::u16string(row) + u"</resource>\n</data>\n</dataClass>\n</inventory></body>";
}

// This is the row the get item's run reports, as the first of the three events.
constexpr char16_t kSelectedAdapterRow[] =
    u"<row c0=\"1\" c1=\"{2b9e4f3a-7c61-4d8e-9a05-1f6e3c7b8d22}\" />\n";

// A get task reaches its branch, refreshes the inventory and reports success after the result.
TEST(TaskEndToEnd, GetTaskOnIntelAsf) {
    // The events must arrive in the order combined event, inventory, status. The get item's status
    // carries empty task and instance identifiers.
    MachineCopy machine("intel-asf");
    ProgramRun run = RunTaskItem(machine, "get-asf-settings.xml");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.Traced(u"TaskProcessor::Run: Task type is 2."));
    EXPECT_TRUE(run.Traced(u"TaskProcessor::Run: ASF vendor is 2."));
    EXPECT_TRUE(run.Traced(u"TaskProcessor::Run: get task found."));
    EXPECT_EQ(EventBodies(machine), (std::vector<std::u16string>{
                                        AsfSettingsEvent(kSelectedAdapterRow), DiscoveryInventory(),
                                        StatusEvent(false, u"", u"", u"", 0, u"Succeeded.")}));
    EXPECT_EQ(StorageItem(machine, "result.xml"), ResultDocument(true, 0));
}

// A set task: the branch's fragment is posted as the combined event, the inventory follows,
// and the task's identifiers name the success.
TEST(TaskEndToEnd, SetTaskOnIntelAsf) {
    // The set item's combined event holds a row with only c0. Its status names the task and its
    // two identifiers.
    MachineCopy machine("intel-asf");
    ProgramRun run = RunTaskItem(machine, "set-asf-settings.xml");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.Traced(u"TaskProcessor::Run: set task found."));
    EXPECT_TRUE(run.Traced(u"TaskProcessor::Run(set task)- check ASF enable status"));
    EXPECT_EQ(
        EventBodies(machine),
        (std::vector<std::u16string>{
            AsfSettingsEvent(u"<row c0=\"1\" />\n"), DiscoveryInventory(),
            StatusEvent(false, u"Enable ASF alerting", u"7D3C1E52-9A40-4B8E-A1F6-0C2D5B7E9F13",
                        u"E41A6B09-2F7D-4C35-8E90-6D1B3A5C7F24", 0, u"Succeeded.")}));
    EXPECT_EQ(StorageItem(machine, "result.xml"), ResultDocument(true, 0));
}

// An agent that refuses the task's events fails the task.
TEST(TaskEndToEnd, RefusedEventFailsTheTask) {
    MachineCopy machine("intel-asf");
    // The agent answers every event send with this value.
    machine.Write("agent.json", R"({"sendEventResult": "0x80004005"})");
    ProgramRun run = RunTaskItem(machine, "set-asf-settings.xml");
    // The refusal does not reach the exit code, which stays 0. Only the result document turns to
    // failure.
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(StorageItem(machine, "result.xml"), ResultDocument(false, 0));
    EXPECT_EQ(EventBodies(machine).size(), 2u);  // the combined event and the inventory; no success
}

// A task that could not do its work fails, whatever its read-back finds: the platform call
// named fails once (ORBHELM_FAIL_CALL), the occurrence being the task's own.
TEST(TaskEndToEnd, ATaskThatCouldNotDoItsWorkFails) {
    // failingCall takes the form Name@n and is passed through ORBHELM_FAIL_CALL, so only the n-th
    // call of that name fails.
    struct Case {
        const char* title;
        const char* machine;
        const char* item;
        const char* failingCall;
    };
    const Case cases[] = {
        {"a get whose schema cannot be read", "intel-asf", "get-asf-settings.xml",
         "IXMLDOMDocument::loadXML@3"},
        {"a set whose schema cannot be read", "intel-asf2-secure", "set-asf-settings.xml",
         "IXMLDOMDocument::loadXML@3"},
        {"a set whose functions WMI does not commit", "intel-asf2-secure", "set-asf-settings.xml",
         "IWbemServices::PutInstance@3"},
        {"a set whose RSP keys have no instance to go to", "intel-asf2-secure",
         "set-asf-settings.xml", "IWbemServices::CreateInstanceEnum@7"},
        {"a DASH set whose adapter cannot be opened", "broadcom-dash-agent", "dash-set.xml",
         "BmapiInitializeEx@2"},
        {"a DASH set whose certificate cannot be looked for", "broadcom-dash-agent", "dash-set.xml",
         "IXMLDOMNode::selectSingleNode@4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        MachineCopy machine(c.machine);
        // The command line is written out in full here, instead of using RunTaskItem, so that the
        // fault can be passed in the environment.
        ProgramRun run =
            RunCommandLine(machine,
                           "\"C:\\Program Files\\Brenlow\\Brenlow Agent\\Orbhelm64.exe\" "
                           "/MODE=TASK /FILE=\"" +
                               std::string(c.item) + "\" /OUT=\"result.xml\"",
                           {.environment = {std::string("ORBHELM_FAIL_CALL=") + c.failingCall}});
        // The standard error must name the failed call. Without this check, a run that failed for
        // some other reason would pass the test too.
        EXPECT_NE(run.standardError.find(std::string("call ") + c.failingCall + " failed"),
                  std::string::npos)
            << run.standardError;
        EXPECT_EQ(run.exitCode, 0);
        // Unlike the first-phase failures, the failed result here keeps return value 0.
        EXPECT_EQ(StorageItem(machine, "result.xml"), ResultDocument(false, 0));
    }
}

// A result document that cannot be written: the write's status is the run's, and no success
// is reported.
TEST(TaskEndToEnd, ResultThatCannotBeWritten) {
    MachineCopy machine("intel-asf");
    // Only the write of result.xml is faulted, with status 112. Reads still go through.
    machine.Write("agent-extension.json",
                  R"({"faults": [{"operation": "write", "item": "result.xml", "status": 112}]})");
    ProgramRun run = RunTaskItem(machine, "get-asf-settings.xml");
    // The write's status becomes both the exit code and the finish trace.
    EXPECT_EQ(run.exitCode, 112);
    EXPECT_TRUE(run.Traced(u"TaskProcessor::Run: Task result XML not saved: 112"));
    EXPECT_TRUE(run.Traced(u"TaskProcessor::Run: Finish with 112"));
    // Both events go out before the result is written, and no success status follows the failed
    // write.
    EXPECT_EQ(
        EventBodies(machine),
        (std::vector<std::u16string>{AsfSettingsEvent(kSelectedAdapterRow), DiscoveryInventory()}));
    EXPECT_FALSE(std::filesystem::exists(machine.path() / "storage" / "result.xml"));
}

// A result item whose file name takes the 255 bytes a name may have is written whole; one byte
// more is refused (206) before anything is written.
TEST(TaskEndToEnd, ResultItemNamesUpToTheLongestFileName) {
    // item is the /OUT value given to the program. file is the name that must appear in storage
    // for it.
    struct Case {
        std::string item;
        std::string file;  // in storage/
        int32_t exitCode;
    };
    const Case cases[] = {
        {std::string(255, 'r'), std::string(255, 'r'), 0},
        {std::string(84, ':') + "xml",
         [] {
             std::string file;
             for (int i = 0; i < 84; ++i) {
                 file += "%3A";
             }
             return file + "xml";
         }(),
         0},
        {std::string(256, 'r'), std::string(256, 'r'), 206},
    };
    for (const Case& c : cases) {
        // Each case is labelled in failure output by its item's length: 255, 87 or 256.
        SCOPED_TRACE(c.item.size());
        MachineCopy machine("intel-asf");
        ProgramRun run = RunCommandLine(
            machine,
            "\"C:\\Program Files\\Brenlow\\Brenlow Agent\\Orbhelm64.exe\" /MODE=TASK "
            "/FILE=\"get-asf-settings.xml\" /OUT=\"" +
                c.item + "\"");
        EXPECT_EQ(run.exitCode, c.exitCode) << run.standardError;
        std::vector<std::string> written;
        // Storage is listed after the run so the checks below can look for the name among
        // everything written there.
        for (const auto& entry : std::filesystem::directory_iterator(machine.path() / "storage")) {
            written.push_back(entry.path().filename().string());
        }
        if (c.exitCode == 0) {
            EXPECT_EQ(StorageItem(machine, c.file), ResultDocument(true, 0));
            EXPECT_NE(std::find(written.begin(), written.end(), c.file), written.end());
        } else {
            // In the refused case, no name longer than 200 bytes may be in storage. This shows
            // that nothing, not even a shortened name, was written for the 256-byte item.
            EXPECT_EQ(std::find_if(written.begin(), written.end(),
                                   [](const std::string& name) { return name.size() > 200; }),
                      written.end());
        }
    }
}

// Without the library nothing can be read, and nothing written.
TEST(TaskEndToEnd, LibraryMissingOrNotStarting) {
    struct Case {
        std::string file;
        std::string text;
        int32_t exitCode;
    };
    const Case cases[] = {
        {"agent-extension.json", R"({"installed": false})", 126},
        {"agent-extension.json", R"({"startStatus": 1722})", 1722},
    };
    for (const Case& c : cases) {
        MachineCopy machine("intel-asf");
        machine.Write(c.file, c.text);
        ProgramRun run = RunTaskItem(machine, "get-asf-settings.xml");
        EXPECT_EQ(run.exitCode, c.exitCode) << c.text;
        // The status event is still posted, with the same -1 code and message as an unreadable
        // item, because the task item cannot be read.
        EXPECT_EQ(EventBodies(machine),
                  std::vector<std::u16string>{StatusEvent(false, u"Set ASF Settings", kZero, kZero,
                                                          -1, u"Failed to create XML object.")})
            << c.text;
    }
}

TEST(TaskEndToEnd, MachineFolderRefusesAWrongLibraryFile) {
    MachineCopy machine("intel-asf");
    // A fault whose operation is neither read nor write is refused by the machine folder before
    // any task runs.
    machine.Write("agent-extension.json", R"({"faults": [{"operation": "delete"}]})");
    ProgramRun run = RunTaskItem(machine, "get-asf-settings.xml");
    // The check is on processStatus, not exitCode. Standard error must name the file and list the
    // operations it accepts.
    EXPECT_EQ(run.processStatus, 125);
    EXPECT_NE(run.standardError.find("agent-extension.json"), std::string::npos);
    EXPECT_NE(run.standardError.find("expected \"read\" or \"write\""), std::string::npos);
}

}  // namespace
}  // namespace orbhelm::test
