// TaskProcessor on a PC built in code: the task type and identifiers of a document, the trace
// of a loaded document, and a result document that is written whatever fails before it. The
// runs on the sample machines are in e2e/task_e2e_test.cpp.
#include "task/task_processor.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/text.h"
#include "platform/host/machine/machine_folder.h"
#include "support/dash_pc.h"
#include "support/test_pc.h"
#include "support/xml_helpers.h"

namespace orbhelm {
namespace {

using platform::RootKey;
using platform::host::StringValue;

// Each case loads a small document into a fresh processor and checks the detected type and the
// three identifiers. A taskGet root gives kTaskGet but leaves all identifiers empty, despite its
// attributes. A taskDashSet under agentXml, or nested deeper under taskGet, gives kTaskDashSet. A
// taskSet root wins over a nested taskDashSet. An unknown element, or a taskSet below another
// root, gives kTaskUnknown.
TEST(TaskProcessor, TaskTypeAndIdentifiers) {
    test::TestPc pc;
    struct Case {
        std::u16string document;
        TaskType type;
        std::u16string name, guid, instance;
    };
    const Case cases[] = {
        {u"<taskSet name=\"n\" taskGuid=\"g\" instanceGuid=\"i\"/>", kTaskSet, u"n", u"g", u"i"},
        {u"<taskGet name=\"n\" taskGuid=\"g\"/>", kTaskGet, u"", u"", u""},
        {u"<agentXml><taskDashSet name=\"d\" taskGuid=\"dg\"/><taskGet/></agentXml>", kTaskDashSet,
         u"d", u"dg", u""},
        {u"<taskGet><x><agentXml><taskDashSet name=\"x\"/></agentXml></x></taskGet>", kTaskDashSet,
         u"x", u"", u""},
        {u"<taskSet name=\"s\"><agentXml><taskDashSet name=\"x\"/></agentXml></taskSet>", kTaskSet,
         u"s", u"", u""},
        {u"<agentXml><taskDashSet2/></agentXml>", kTaskUnknown, u"", u"", u""},
        {u"<root><taskSet name=\"n\"/></root>", kTaskUnknown, u"", u"", u""},
    };
    for (const Case& c : cases) {
        std::unique_ptr<platform::XmlDomDocument> document;
        EXPECT_EQ(CreateXmlDocument(document), hresult::kOk);
        bool loaded = false;
        if (document) {
            document->LoadXml(c.document, loaded);
        }
        EXPECT_TRUE(loaded) << ToUtf8(c.document);
        // A document that does not load is reported with its text and skipped, so DetectTaskType
        // never sees an empty document.
        if (!loaded) {
            continue;
        }
        // A new processor for each case, so the getters below can only report what this case's
        // DetectTaskType found.
        TaskProcessor processor({}, false);
        EXPECT_EQ(processor.DetectTaskType(*document), c.type) << ToUtf8(c.document);
        EXPECT_EQ(processor.GetTaskName(), c.name) << ToUtf8(c.document);
        EXPECT_EQ(processor.GetTaskGuid(), c.guid) << ToUtf8(c.document);
        EXPECT_EQ(processor.GetInstanceGuid(), c.instance) << ToUtf8(c.document);
    }
}

class TaskRun : public ::testing::Test {
protected:
    // The agent extension is marked installed and given the storage folder, and the install
    // directory is set in the registry. The trace level is set before any test body runs, since
    // the Traced checks read the debug output a run writes.
    void SetUp() override {
        folder_ = pc_.UseDrive();
        auto& extension = pc_.machine.agentExtension;
        extension.installed = true;
        extension.files = pc_.machine.drive.files;
        extension.folder = "storage";
        pc_.machine.registry.SetValue(RootKey::LocalMachine, kAgentKey, kAgentInstallDirValue,
                                      StringValue(u"C:\\Agent"));
        pc_.SetTraceLevel(4);
    }

    // Writes in binary mode after creating storage, so the document's bytes, its prolog included,
    // reach the processor unchanged.
    void PutItem(const std::string& name, const std::string& text) const {
        std::filesystem::create_directories(folder_ / "storage");
        std::ofstream(folder_ / "storage" / name, std::ios::binary) << text;
    }
    // Reads the whole file back as bytes; a file that is absent yields an empty string.
    std::string Item(const std::string& name) const {
        std::stringstream text;
        text << std::ifstream(folder_ / "storage" / name, std::ios::binary).rdbuf();
        return text.str();
    }
    bool Traced(std::u16string_view text) const { return pc_.Traced(text); }

    test::TestPc pc_;
    std::filesystem::path folder_;
};

// The document holds three values that must not be traced. The loaded document must appear with
// each replaced by "***", and the removed prolog must be traced on its own.
TEST_F(TaskRun, TheTracedDocumentShowsNoSecret) {
    pc_.machine.agent.eventObjectRegistered = true;
    PutItem("task.xml",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
            "<taskSurvey><property name=\"b.GenKey\" value=\"S3CR3T-1\"/>"
            "<property name=\"b.x\" wmiPropName=\"BRCM_DASH:AdminPasswd\" value=\"S3CR3T-2\"/>"
            "<rsa_file_content>S3CR3T-3</rsa_file_content></taskSurvey>");
    TaskProcessor processor({}, false);
    // Run returns 0 here although the task fails; the outcome is read from the result document.
    EXPECT_EQ(processor.Run(u"task.xml", u"result.xml"), 0);
    EXPECT_TRUE(Traced(u"XML prolog removed: <?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"));
    EXPECT_TRUE(
        Traced(u"TaskProcessor::Run[Loaded]: <taskSurvey>"
               u"<property name=\"b.GenKey\" value=\"***\"/>"
               u"<property name=\"b.x\" wmiPropName=\"BRCM_DASH:AdminPasswd\" "
               u"value=\"***\"/><rsa_file_content>***</rsa_file_content></taskSurvey>"));
    // Every debug line is checked, not only the Loaded one, so a value echoed by any later step
    // would also fail this test.
    for (const std::u16string& text : pc_.debugOutput()) {
        EXPECT_EQ(text.find(u"S3CR3T"), std::u16string::npos) << ToUtf8(text);
    }
    EXPECT_EQ(Item("result.xml"),
              "<results><result name=\"@Success\" type=\"System.Boolean\" vartype=\"22\" "
              "value=\"0\"/><result name=\"@ReturnValue\" type=\"System.Int32\" vartype=\"3\" "
              "value=\"-4\"/></results>");
}

// Without the agent no status can be posted: the run ends as an unexpected failure, and the
// result document still tells it.
TEST_F(TaskRun, WithoutTheAgentTheResultDocumentIsWrittenAll) {
    TaskProcessor processor({}, false);
    // missing.xml is never written and no event object is registered, yet result.xml must still be
    // written and the finish traced with 0.
    EXPECT_EQ(processor.Run(u"missing.xml", u"result.xml"), 0);
    EXPECT_TRUE(Traced(u"TaskProcessor::Run: Exception occured"));
    EXPECT_TRUE(Traced(u"TaskProcessor::Run: the failure status could not be posted"));
    EXPECT_NE(Item("result.xml")
                  .find("\"@ReturnValue\" type=\"System.Int32\" vartype=\"3\" "
                        "value=\"-5\""),
              std::string::npos);
    EXPECT_TRUE(Traced(u"TaskProcessor::Run: Finish with 0"));
}

// Every use of the cryptography throws while this is installed, over the services in place.
class ThrowingCrypto {
public:
    // provider_ is declared before installed_, so it is already constructed when
    // WithThrowingCrypto takes its address during installed_'s initialisation.
    ThrowingCrypto() : installed_(WithThrowingCrypto()) {}

private:
    class Provider : public platform::CryptoProvider {
    public:
        Status AcquireContext(const std::u16string*, std::u16string_view, uint32_t, uint32_t,
                              std::unique_ptr<platform::CryptContext>&) override {
            // Throws instead of returning a failing Status, so a run reaches its exception path
            // rather than an error return.
            throw std::bad_alloc();
        }
    };
    platform::Services WithThrowingCrypto() {
        // Copies the services current at construction and replaces only the crypto provider, so
        // everything else installed stays in effect.
        platform::Services services = platform::Current();
        services.cryptoProvider = &provider_;
        return services;
    }

    Provider provider_;
    platform::ScopedServices installed_;
};

// True on the first event whose body holds the unexpected-exception text; false for an outbox with
// no events.
bool ExceptionPosted(const platform::host::Outbox& outbox) {
    for (const platform::host::EventRecord& event : outbox.events()) {
        if (event.body.find(u"Unexpected exception during task execution.") !=
            std::u16string::npos) {
            return true;
        }
    }
    return false;
}

// A set branch that an exception interrupts has posted its failure: the read-back that follows
// cannot turn the task into a success.
TEST_F(TaskRun, AnInterruptedSetBranchFailsTheTask) {
    // A present BMAPI with one DASH adapter lets the taskDashSet branch start. Its AdminPasswd
    // value needs decrypting, which ThrowingCrypto turns into a throw partway through the set
    // branch, before the taskGet read-back.
    pc_.machine.agent.eventObjectRegistered = true;
    pc_.machine.bmapi.present = true;
    pc_.machine.bmapi.adapters.push_back(test::DashAdapter(7));
    pc_.machine.bmapi.adapters[0].config = test::Configuration(1);
    PutItem("task.xml",
            "<agentXml><taskDashSet name=\"d\" taskGuid=\"g\" instanceGuid=\"i\"><schema>"
            "<property name=\"dash.AdminPasswd\" adapter=\"brcm\" wmiClassName=\"BRCM_DRIVER\" "
            "wmiPropName=\"BRCM_DASH:AdminPasswd\" invClassGuid=\"c\" invColumn=\"c0\" "
            "value=\"9GvT4xIKT5tFVblmmmmsTIKbOfzCgg==\"/></schema></taskDashSet>"
            "<taskGet><schema/></taskGet></agentXml>");
    // Installed after the document is written and before the processor is built, and kept until
    // the test ends, so it covers the whole Run.
    ThrowingCrypto throwing;

    TaskProcessor processor({}, false);
    EXPECT_EQ(processor.Run(u"task.xml", u"result.xml"), 0);
    EXPECT_TRUE(Traced(u"TaskProcessor::Run: Exception occured"));
    EXPECT_NE(Item("result.xml")
                  .find("name=\"@Success\" type=\"System.Boolean\" vartype=\"22\" "
                        "value=\"0\""),
              std::string::npos)
        << Item("result.xml");
    // No event at all may say "Succeeded.", so neither the interrupted set nor the read-back that
    // follows reported success.
    for (const platform::host::EventRecord& event : pc_.machine.outbox.events()) {
        EXPECT_EQ(event.body.find(u"Succeeded."), std::u16string::npos);
    }
    EXPECT_TRUE(ExceptionPosted(pc_.machine.outbox));
}

// An Intel set task that switched ASF off and was then interrupted fails, but ASF being off is
// what it asked for: no ERR_ASF_NOT_ENABLED.
TEST(IntelSetTaskRun, AnInterruptedTaskThatSwitchedAsfOffEndsWithoutErrAsfNotEnabled) {
    namespace fs = std::filesystem;
    // The process id keeps concurrent runs apart. The folder is removed before the copy so that
    // files left by an earlier run do not meet fs::copy, and it is removed again at the end.
    const fs::path folder =
        fs::temp_directory_path() / ("orbhelm-task-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::copy(fs::path(ORBHELM_SOURCE_DIR) / "examples" / "machines" / "intel-asf2-secure", folder,
             fs::copy_options::recursive);
    // The key's decryption throws, after i.Enable False was written.
    const std::string property =
        "adapter=\"intel\" wmiNamespace=\"root/CIMV2\" wmiClassName=\"IA_ASF_OOBAlertService\" "
        "invClassGuid=\"D2A030AD-0D66-43b2-A11A-D0AC246E8FF9\" ";
    std::ofstream(folder / "storage" / "task.xml", std::ios::binary)
        << "<taskSet name=\"n\" taskGuid=\"g\" instanceGuid=\"i\"><schema>"
           "<property name=\"i.Enable\" " +
               property +
               "wmiPropName=\"Enable\" wmiDataType=\"bool\" invColumn=\"c0\" value=\"False\"/>"
               "<property name=\"b.GenKey\" " +
               property +
               "wmiPropName=\"GenKey\" wmiDataType=\"string\" invColumn=\"c1\" "
               "value=\"92vX4w8KQpsaVZlmimmoTISbOfy4guo5xRnZMT4PYNx2tMZ3\"/>"
               "</schema></taskSet>";
    {
        // The machine, its services and the throwing crypto live only in this block, so all of
        // them are destroyed before result.xml is read.
        platform::host::Machine machine;
        platform::host::LoadMachineFolder(folder, machine);
        platform::host::HostServices host(machine, {});
        platform::ScopedServices installed(host.services());
        // Built after installed, so the services it copies are this machine's host services with
        // only the crypto replaced.
        ThrowingCrypto throwing;

        TaskProcessor processor({}, false);
        EXPECT_EQ(processor.Run(u"task.xml", u"result.xml"), 0);
        // The trace is read from this machine's own outbox, since no TestPc is involved here.
        EXPECT_TRUE(
            test::TraceHolds(machine.outbox.debugOutput(),
                             u"TaskProcessor::ProcessAsfEnablingForIntel(): i.Enable=False"));
        EXPECT_TRUE(ExceptionPosted(machine.outbox));
    }
    std::stringstream result;
    result << std::ifstream(folder / "storage" / "result.xml", std::ios::binary).rdbuf();
    // The whole result document is compared: @Success is 0, and @ReturnValue is 0 rather than the
    // -4 and -5 the other failing runs expect.
    EXPECT_EQ(result.str(),
              "<results><result name=\"@Success\" type=\"System.Boolean\" vartype=\"22\" "
              "value=\"0\"/><result name=\"@ReturnValue\" type=\"System.Int32\" vartype=\"3\" "
              "value=\"0\"/></results>");
    fs::remove_all(folder);
}

}  // namespace
}  // namespace orbhelm
