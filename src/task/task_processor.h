// TaskProcessor: runs one task document against the detected out-of-band hardware. Run reads
// the document from the agent's extension library, finds out which kind of task it is, detects
// the hardware, hands the selected properties to the get, set or DASH set branch, posts what
// they gathered, refreshes the discovery inventory, writes the result document and reports the
// outcome as task status events.
//
// The branches are operations of their own files (task_get.cpp, task_set.cpp,
// dash_set.cpp); each reads the properties it is given through `schema`, which Run loads for
// the section before calling it. The set branches run the set task objects (AsfSetTask,
// DashSetTask), whose SetOutcome tells the run what its read-back cannot.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/run_options.h"
#include "platform/xml_dom.h"
#include "support/property_schema.h"
#include "task/agent_extension_library.h"
#include "task/ce_basic_crypto.h"

namespace orbhelm {

class AsfDetector;
class CCombinedEvent;

enum TaskType : int32_t {
    kTaskUnknown = 0,
    kTaskSet = 1,      // the document element is taskSet
    kTaskGet = 2,      // the document element is taskGet
    kTaskDashSet = 3,  // an agentXml element holds taskDashSet
};

// Return values of a task (the result document's "@ReturnValue").
enum class TaskReturn : int32_t {
    kNone = 0,  // the task ran: "@Success" tells how
    kNoXmlObject = -1,
    kNotLoaded = -2,
    kNoAdapter = -3,
    kUnknownType = -4,
    kException = -5,
    ERR_ASF_NOT_ENABLED = -6,
};

// The number that the result document and the trace write for the value.
constexpr int32_t ReturnNumber(TaskReturn value) { return static_cast<int32_t>(value); }

// What a set branch leaves for the run.
struct SetOutcome {
    // False when the branch could not write what the task asked for in a way that its
    // read-back cannot show (a value not written whole, a configuration that cannot be read, a
    // write the adapter refused, a DASH value that cannot be read back, an exception): the task
    // then fails whatever the read-back finds.
    bool allWritten = true;
    // An Intel set task gave i.Enable the value False: ASF off afterwards is what it asked for.
    bool asfDisableRequested = false;
    // For the run's event: the task status and the keys written. None when the branch had
    // nothing to report or an exception interrupted it.
    std::optional<std::u16string> dataClass;

    // A branch that could not set anything of what the task asked for.
    static SetOutcome NothingSet() {
        SetOutcome outcome;
        outcome.allWritten = false;
        return outcome;
    }

    void AddDataClassTo(CCombinedEvent& event) const;
};

// Before the document names the task, failures are reported under these identifiers.
inline constexpr char16_t kUnnamedTask[] = u"Set ASF Settings";

class TaskProcessor {
public:
    // `wow64`: the process runs as 32-bit on 64-bit Windows (the agent's library is then its
    // 32-bit build).
    TaskProcessor(const RunOptions& options, bool wow64);
    ~TaskProcessor();
    TaskProcessor(const TaskProcessor&) = delete;
    TaskProcessor& operator=(const TaskProcessor&) = delete;

    // Runs the task document stored under `taskFile` and writes the result document under
    // `resultFile`. Returns 0, the failure code of creating or writing the result document,
    // or E_FAIL (0x80004005) when writing it was interrupted.
    [[nodiscard]] int32_t Run(std::u16string_view taskFile, std::u16string_view resultFile);

    // Fills taskName, taskGuid and instanceGuid for set and DASH set documents.
    TaskType DetectTaskType(platform::XmlDomDocument& document);

    // Detects afresh and posts the discovery inventory.
    void SendDiscoveryInventory();

    // The task password's encryption of secret values; empty when it fails.
    [[nodiscard]] std::u16string DecryptString(std::u16string_view text);
    [[nodiscard]] std::u16string EncryptString(std::u16string_view text);
    // DecryptString that tells whether the text decrypted.
    bool Decrypt(std::u16string_view cipherText, std::u16string& plainText);

    // The branches; each adds its data classes to `event`. The get task returns its success
    // flag; the set tasks (AsfSetTask, DashSetTask) what the run needs of them.
    [[nodiscard]] bool taskGet(platform::XmlDomNodeList& nodes, uint32_t vendor,
                               CCombinedEvent& event);
    [[nodiscard]] SetOutcome taskSet(platform::XmlDomNodeList& nodes, uint32_t vendor,
                                     CCombinedEvent& event);
    [[nodiscard]] SetOutcome DashProcessor(platform::XmlDomDocument& document, TaskType type,
                                           CCombinedEvent& event);

    // The outcome of a set task that an exception interrupted: its status is posted at once,
    // and the read-back that follows cannot make the task a success.
    [[nodiscard]] SetOutcome Interrupted();

    // The properties of the section a branch works on; Run loads it before calling one.
    PropertySchema& GetSchema() { return schema; }
    const std::u16string& GetTaskName() const { return taskName; }
    const std::u16string& GetTaskGuid() const { return taskGuid; }
    const std::u16string& GetInstanceGuid() const { return instanceGuid; }

private:
    struct Outcome {
        bool success = true;
        TaskReturn returnValue = TaskReturn::kNone;
        TaskType type = kTaskUnknown;
        uint32_t vendor = 0;
    };

    void RunTask(std::u16string_view taskFile, Outcome& outcome);
    // The task document read from storage, loaded and traced; raises TaskError, its status
    // posted, when it cannot be read or loaded.
    std::unique_ptr<platform::XmlDomDocument> LoadTaskDocument(std::u16string_view taskFile,
                                                               Outcome& outcome);
    void Dispatch(platform::XmlDomDocument& document, Outcome& outcome);
    // Detects the adapter into `detector` and the outcome's vendor; raises TaskError, its status
    // posted, when there is none the task can use.
    void DetectVendor(AsfDetector& detector, Outcome& outcome);
    // The branches of Dispatch, each with its read-back; `properties` are the task's own.
    void RunGet(platform::XmlDomNodeList& properties, std::u16string_view xml, Outcome& outcome,
                CCombinedEvent& event);
    void RunAsfSet(platform::XmlDomDocument& document, platform::XmlDomNodeList& properties,
                   std::u16string_view xml, AsfDetector& detector, Outcome& outcome,
                   CCombinedEvent& event);
    void RunDashSet(platform::XmlDomDocument& document, std::u16string_view xml, Outcome& outcome,
                    CCombinedEvent& event);
    [[nodiscard]] int32_t WriteResult(std::u16string_view resultFile, const Outcome& outcome);
    // PostEvents; a send the agent refused makes the task fail.
    void Post(const CCombinedEvent& event, Outcome& outcome);
    AgentExtensionLibrary& Library();
    const TaskCryptoSettings& CryptoSettings();
    // Posts the status of a task that an exception interrupted, in the ASF form.
    void PostUnexpectedException();

    PropertySchema schema;
    std::u16string taskName;
    std::u16string taskGuid;
    std::u16string instanceGuid;

    RunOptions options_;
    bool wow64_;
    std::unique_ptr<AgentExtensionLibrary> library_;  // loaded at the first storage access
    std::optional<TaskCryptoSettings> cryptoSettings_;
};

}  // namespace orbhelm
