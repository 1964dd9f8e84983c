// TaskProcessor: runs one task document against the detected out-of-band hardware. Run reads
// the document from the agent's extension library, finds out which kind of task it is, detects
// the hardware, hands the selected properties to the get, set or DASH set branch, posts what
// they gathered, refreshes the discovery inventory, writes the result document and reports the
// outcome as task status events.
//
// The branches are operations of their own files (task_get.cpp, task_set.cpp,
// dash_set.cpp); each reads the properties it is given through `schema`, which Run loads for
// the section before calling it.
#pragma once

#include <cstdint>
#include <initializer_list>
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

class BMCfgHelper;
class CCombinedEvent;
class TaskStatusEvent;
class WmiConnection;
struct WrittenKeys;

enum TaskType : int32_t {
    kTaskUnknown = 0,
    kTaskSet = 1,      // the document element is taskSet
    kTaskGet = 2,      // the document element is taskGet
    kTaskDashSet = 3,  // an agentXml element holds taskDashSet
};

// Return values of a task (the result document's "@ReturnValue").
inline constexpr int32_t kTaskNoXmlObject = -1;
inline constexpr int32_t kTaskNotLoaded = -2;
inline constexpr int32_t kTaskNoAdapter = -3;
inline constexpr int32_t kTaskUnknownType = -4;
inline constexpr int32_t kTaskException = -5;
inline constexpr int32_t ERR_ASF_NOT_ENABLED = -6;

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
    int32_t Run(std::u16string_view taskFile, std::u16string_view resultFile);

    // Fills taskName, taskGuid and instanceGuid for set and DASH set documents.
    TaskType DetectTaskType(platform::XmlDomDocument& document);

    // Detects afresh and posts the discovery inventory.
    void SendDiscoveryInventory();

    // The task password's encryption of secret values; empty when it fails.
    std::u16string DecryptString(std::u16string_view text);
    std::u16string EncryptString(std::u16string_view text);
    // DecryptString that tells whether the text decrypted.
    bool Decrypt(std::u16string_view cipherText, std::u16string& plainText);

    // The branches. Each returns its success flag and adds its data classes to `event`.
    bool taskGet(platform::XmlDomNodeList& nodes, uint32_t vendor, CCombinedEvent& event);
    bool taskSet(platform::XmlDomNodeList& nodes, uint32_t vendor, CCombinedEvent& event);
    bool DashProcessor(platform::XmlDomDocument& document, TaskType type, CCombinedEvent& event);

    // The properties of the section a branch works on; Run loads it before calling one.
    PropertySchema& GetSchema() { return schema; }
    const std::u16string& GetTaskName() const { return taskName; }
    const std::u16string& GetTaskGuid() const { return taskGuid; }
    const std::u16string& GetInstanceGuid() const { return instanceGuid; }

private:
    struct Outcome {
        bool success = true;
        int32_t returnValue = 0;
        TaskType type = kTaskUnknown;
        uint32_t vendor = 0;
    };

    void RunTask(std::u16string_view taskFile, Outcome& outcome);
    void Dispatch(platform::XmlDomDocument& document, Outcome& outcome);
    int32_t WriteResult(std::u16string_view resultFile, const Outcome& outcome);
    // PostEvents; a send the agent refused makes the task fail.
    void Post(const CCombinedEvent& event, Outcome& outcome);
    AgentExtensionLibrary& Library();
    const TaskCryptoSettings& CryptoSettings();
    // Posts the status of a task that an exception interrupted, in the ASF form.
    void PostUnexpectedException();

    // The set tasks' parts (task_set.cpp, dash_set.cpp, set_results.cpp).
    bool ProcessAsfEnablingForIntel(const InventoryClassGroups& groups, WmiConnection& connection,
                                    uint32_t vendor);
    // Stores the RSA key and the certificate of a DASH set document; false when one that was
    // given could not be stored (its status row is added) or on an exception.
    bool DashKeysProcessor(platform::XmlDomDocument& document, BMCfgHelper& helper,
                           TaskStatusEvent& status);
    // Whether a set branch can write the record's value whole: a secret's value is made the
    // text to write (decrypted where set documents carry it encrypted, after `decryptTraces`
    // with the property's name); a value for numbers must be wholly numbers
    // (HoldsWholeNumbers). False, with the property's status row, for a value not to be
    // written.
    bool AcceptValue(PropertyRecord& record, TaskStatusEvent& status,
                     std::initializer_list<const char16_t*> decryptTraces);
    // False, with the row, when a secret has nothing whole to write: no value or a blank one,
    // a cipher text that does not decrypt, or a text that is blank or holds U+0000.
    bool PrepareSecretValue(PropertyRecord& record, TaskStatusEvent& status);
    // The result row of the keys written, encrypted; empty when none was written.
    std::u16string KeysRow(const WrittenKeys& keys);

    PropertySchema schema;
    std::u16string taskName;
    std::u16string taskGuid;
    std::u16string instanceGuid;
    bool asfDisableRequested = false;
    // Set by a set branch that could not write what the task asked for in a way that its
    // read-back cannot show (a value not written whole, a configuration that cannot be read, a
    // write the adapter refused, a DASH status row, an exception): the task then fails
    // whatever the read-back finds.
    bool setFailed = false;

    RunOptions options_;
    bool wow64_;
    std::unique_ptr<AgentExtensionLibrary> library_;  // loaded at the first storage access
    std::optional<TaskCryptoSettings> cryptoSettings_;
};

}  // namespace orbhelm
