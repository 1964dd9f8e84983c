/*
 * Runs one task, from its stored document to its result document, in two phases. Run calls
 * RunTask, which loads the document and detects its type. Through Dispatch it then detects the
 * adapter vendor, selects the task's properties and hands them to the get, ASF set or DASH set
 * branch, which reads back and gathers everything into one combined event. A failure that has
 * already posted its own status surfaces as TaskError, and any other exception as the
 * unexpected-exception status; both only mark the shared Outcome. WriteResult always runs
 * afterwards, writing @Success and @ReturnValue and posting the success status, under the name and
 * GUIDs that DetectTaskType filled.
 */
#include "task/task_processor.h"

#include "common/errors.h"
#include "common/format.h"
#include "detect/asf_detector.h"
#include "events/agent_event_sender.h"
#include "events/combined_event.h"
#include "events/discovery_inventory.h"
#include "events/task_status_event.h"
#include "support/trace.h"
#include "support/value_conversion.h"
#include "support/xml_helpers.h"
#include "task/task_document.h"

namespace orbhelm {

namespace {

// FormatWithin fills this with the section and the adapter tag: for a get task on kVendorIntel it
// becomes u"taskGet/schema/property[@adapter='intel']".
constexpr char16_t kPropertyQuery[] = u"%s/schema/property[@adapter='%s']";

// A status record about the whole task.
struct TaskFailure {
    // The codes match the TaskReturn numbers of the same failures, for example -3 for both
    // kNoAdapter values.
    int32_t code;
    const char16_t* messageId;
    const char16_t* message;
};

constexpr TaskFailure kNoXmlObject = {-1, u"{4AFE9C7C-EE1A-48ba-B541-FD48EAA4CEB3}",
                                      u"Failed to create XML object."};
constexpr TaskFailure kXmlNotLoaded = {-2, u"{69B22FE4-11C6-419d-B0EE-A07AD17B63B1}",
                                       u"Failed to load task XML."};
constexpr TaskFailure kUnknownType = {-4, u"{C2F0095A-B5F1-4136-B76B-ACEB0653AACD}",
                                      u"Unknown task type."};
constexpr TaskFailure kNoAdapter = {-3, u"{FFE6550E-02C3-4712-81A0-5356DE127DF4}",
                                    u"Unable to detect Broadcom or Intel ASF compatible adapter."};
constexpr TaskFailure kException = {-5, u"{4F9EED0D-B788-4bde-8D48-44E8FB9D1959}",
                                    u"Unexpected exception during task execution."};
// Posted only by WriteResult, and only for a task that succeeded with return value kNone.
constexpr TaskFailure kSucceeded = {0, u"{C352C07D-8816-4bf4-953C-48A2CF8730F1}", u"Succeeded."};

// Posts one record at once, in the ASF or the DASH task status form; false when the agent
// did not take it.
bool PostStatus(const TaskFailure& record, bool dashForm, std::u16string_view taskName,
                std::u16string_view taskGuid, std::u16string_view instanceGuid) {
    TaskStatusEvent status;
    // The record carries only the code, message id and message; the three leading fields are left
    // empty.
    status.AddStatus(u"", u"", u"", record.code, record.messageId, record.message);
    // The caller chooses the form, not the task type: DetectVendor and WriteResult may pick the
    // DASH form, and every other caller posts the ASF form.
    return dashForm ? status.PostDashTaskStatus(taskName, taskGuid, instanceGuid)
                    : status.PostTaskStatus(taskName, taskGuid, instanceGuid);
}

// Before the document is known, a failure is reported for the unnamed task.
void PostUnnamedTaskStatus(const TaskFailure& record) {
    // Used by LoadTaskDocument and RunTask, which post before DetectTaskType has filled the task's
    // name and GUIDs, so the fixed kUnnamedTask and kZeroGuid are posted instead.
    PostStatus(record, false, kUnnamedTask, kZeroGuid, kZeroGuid);
}

std::unique_ptr<platform::XmlDomNodeList> SelectNodes(platform::XmlDomNode& from,
                                                      std::u16string_view query) {
    std::unique_ptr<platform::XmlDomNodeList> nodes;
    HResult hr = from.SelectNodes(query, nodes);
    // A call that succeeds without a list is raised as kFail, so callers can always dereference
    // the result; Run turns the ComError into the unexpected-exception status.
    if (hresult::Failed(hr) || !nodes) {
        throw ComError(hresult::Failed(hr) ? hr : hresult::kFail);
    }
    return nodes;
}

// In RunTask the raised ComError ends in the unexpected-exception status; in WriteResult it ends
// in the kFail return code.
void Check(HResult hr) {
    if (hresult::Failed(hr)) {
        throw ComError(hr);
    }
}

// The adapter attribute of the properties the vendor's tasks work on.
const char16_t* AdapterTag(uint32_t vendor) { return vendor == kVendorIntel ? u"intel" : u"brcm"; }

std::u16string AttributeOf(platform::XmlDomNode& node, std::u16string_view name) {
    // A missing attribute reads as an empty string, so a document without a name or GUID still
    // runs under empty identifiers.
    return GetAttributeText(node, name).value_or(u"");
}

}  // namespace

TaskProcessor::TaskProcessor(const RunOptions& options, bool wow64)
    : options_(options), wow64_(wow64) {}

TaskProcessor::~TaskProcessor() = default;

// Created on first use and then kept, so reading the task and writing the result share one loaded
// library.
AgentExtensionLibrary& TaskProcessor::Library() {
    if (!library_) {
        library_ = std::make_unique<AgentExtensionLibrary>(wow64_);
    }
    return *library_;
}

// Read once per processor; every later encryption or decryption reuses the same salt and password.
const TaskCryptoSettings& TaskProcessor::CryptoSettings() {
    if (!cryptoSettings_) {
        cryptoSettings_ = ReadTaskCryptoSettings();
    }
    return *cryptoSettings_;
}

TaskType TaskProcessor::DetectTaskType(platform::XmlDomDocument& document) {
    TaskType type = kTaskUnknown;
    std::unique_ptr<platform::XmlDomNode> element;
    // taskSet is looked for first, so it wins over taskGet when both could match.
    if (document.SelectSingleNode(u"taskSet", element) == hresult::kOk && element) {
        type = kTaskSet;
    } else if (document.SelectSingleNode(u"taskGet", element) == hresult::kOk && element) {
        type = kTaskGet;
    }
    // A get document can still turn out to be a DASH set: when any agentXml element holds
    // taskDashSet, that element replaces the taskGet one and its attributes are read. A set
    // document is never checked for it.
    if (type == kTaskUnknown || type == kTaskGet) {
        std::unique_ptr<platform::XmlDomNode> dashSet;
        if (document.SelectSingleNode(u"//agentXml/taskDashSet", dashSet) == hresult::kOk &&
            dashSet) {
            type = kTaskDashSet;
            element = std::move(dashSet);
        }
    }
    // A get task leaves the identifiers as they were (empty on a new processor), so its statuses
    // post empty name and GUIDs.
    if (type == kTaskSet || type == kTaskDashSet) {
        taskName = AttributeOf(*element, u"name");
        taskGuid = AttributeOf(*element, u"taskGuid");
        instanceGuid = AttributeOf(*element, u"instanceGuid");
    }
    return type;
}

void TaskProcessor::SendDiscoveryInventory() {
    Trace(kTraceProgress, u"TaskProcessor::SendDiscoveryInventory()");
    AsfDetector detector;
    // A failed detection is only traced; the inventory is still sent from whatever the detector
    // holds.
    if (!detector.Detect()) {
        Trace(kTraceProgress,
              u"TaskProcessor::SendDiscoveryInventory(): oDetector.Detect() failed!");
    }
    SendAsfDiscoveryInventory(detector, options_);
}

std::u16string TaskProcessor::DecryptString(std::u16string_view text) {
    std::u16string plainText;
    // On failure Decrypt has left plainText cleared, so the caller gets an empty string.
    Decrypt(text, plainText);
    return plainText;
}

bool TaskProcessor::Decrypt(std::u16string_view cipherText, std::u16string& plainText) {
    Trace(kTraceProgress, u"TaskProcessor::DecryptString");
    const TaskCryptoSettings& settings = CryptoSettings();
    // Cleared first so that a failed decryption never hands back earlier contents.
    plainText.clear();
    return CEBasicCrypto(settings.salt).Decrypt(cipherText, settings.password, plainText) ==
           error::kSuccess;
}

void TaskProcessor::PostUnexpectedException() {
    PostStatus(kException, false, taskName, taskGuid, instanceGuid);
}

std::u16string TaskProcessor::EncryptString(std::u16string_view text) {
    const TaskCryptoSettings& settings = CryptoSettings();
    std::u16string cipherText;
    CEBasicCrypto(settings.salt).Encrypt(text, settings.password, cipherText);
    return cipherText;
}

SetOutcome TaskProcessor::Interrupted() {
    // Posted at once because an interrupted set returns no data class, so the run's combined event
    // carries no status for it.
    PostUnexpectedException();
    SetOutcome outcome;
    outcome.allWritten = false;
    return outcome;
}

void SetOutcome::AddDataClassTo(CCombinedEvent& event) const {
    // Nothing is added when dataClass is none, as for an outcome from Interrupted.
    if (dataClass) {
        event.AddDataClass(*dataClass);
    }
}

void TaskProcessor::Post(const CCombinedEvent& event, Outcome& outcome) {
    // Only ever clears success: a refused post fails a task whose branch succeeded, while an
    // accepted one leaves an earlier failure in place.
    if (!event.PostEvents(kAgentEventClass)) {
        outcome.success = false;
    }
}

// The first phase: everything from reading the document to the end of its branch. A failure
// with a status of its own is raised as TaskError once the status is posted.
void TaskProcessor::RunTask(std::u16string_view taskFile, Outcome& outcome) {
    // Every load failure throws before the type is detected, so no later step sees a missing
    // document.
    std::unique_ptr<platform::XmlDomDocument> document = LoadTaskDocument(taskFile, outcome);
    Trace(kTraceProgress, u"TaskProcessor::Run: Task type detector.");

    outcome.type = DetectTaskType(*document);
    // Raised after its status is posted and the return value set; Run catches TaskError and only
    // marks the task failed.
    if (outcome.type == kTaskUnknown) {
        PostUnnamedTaskStatus(kUnknownType);
        outcome.returnValue = TaskReturn::kUnknownType;
        throw TaskError(u"Unknown task type");
    }
    Trace(kTraceProgress, u"TaskProcessor::Run: Task type is %d.",
          static_cast<int32_t>(outcome.type));
    Dispatch(*document, outcome);
}

// The document's text is let go once it is loaded: the run holds no second copy of a large
// document beside its tree.
std::unique_ptr<platform::XmlDomDocument> TaskProcessor::LoadTaskDocument(
    std::u16string_view taskFile, Outcome& outcome) {
    // Read whole into text; only the parsed tree is returned, and text is dropped when this method
    // returns.
    std::u16string text;
    if (Library().ReadStorageItem(taskFile, text) != error::kSuccess) {
        PostUnnamedTaskStatus(kNoXmlObject);
        outcome.returnValue = TaskReturn::kNotLoaded;
        throw TaskError(u"Failed to load XmlDocument from storage.");
    }
    std::unique_ptr<platform::XmlDomDocument> document;
    if (hresult::Failed(CreateXmlDocument(document)) || !document) {
        PostUnnamedTaskStatus(kNoXmlObject);
        outcome.returnValue = TaskReturn::kNoXmlObject;
        throw TaskError(u"Failed to create XmlDocument.");
    }
    // The foreign declaration is taken out before LoadXml sees the text, and the removed part is
    // traced at notice level.
    if (std::optional<std::u16string> removed = RemoveForeignXmlDeclaration(text)) {
        Trace(kTraceNotice, u"XML prolog removed: %s\n", *removed);
    }
    bool loaded = false;
    // Both the call's result and the loaded flag are checked: a parse that reports success but
    // loads nothing still fails with kNotLoaded.
    if (hresult::Failed(document->LoadXml(text, loaded)) || !loaded) {
        PostUnnamedTaskStatus(kXmlNotLoaded);
        outcome.returnValue = TaskReturn::kNotLoaded;
        throw TaskError(u"Failed to load task XML.");
    }
    Trace(kTraceProgress, u"TaskProcessor::Run: Task XML loaded.");
    Trace(kTraceProgress, u"TaskProcessor::Run[Input]: %s", taskFile);
    // MaskedTaskXml runs only when progress tracing is on; when it yields nothing, kMaskedSecret
    // is traced instead of the text.
    if (IsTraceEnabled(kTraceProgress)) {
        // Keys, certificates and secret values never reach the trace.
        Trace(kTraceProgress, u"TaskProcessor::Run[Loaded]: %s",
              MaskedTaskXml(text).value_or(kMaskedSecret));
    }
    return document;
}

void TaskProcessor::Dispatch(platform::XmlDomDocument& document, Outcome& outcome) {
    Trace(kTraceProgress, u"TaskProcessor::Run: ASF detector.");
    // The same detector is passed on to RunAsfSet, which detects again after the writes.
    AsfDetector detector;
    DetectVendor(detector, outcome);
    const uint32_t vendor = outcome.vendor;
    // A get task selects from taskGet and both set kinds from taskSet; only the get and ASF set
    // branches use the list. A failed selection throws ComError.
    std::unique_ptr<platform::XmlDomNodeList> properties =
        SelectNodes(document, FormatWithin(1024, kPropertyQuery,
                                           outcome.type == kTaskGet ? u"taskGet" : u"taskSet",
                                           AdapterTag(vendor)));
    std::u16string xml;
    // The whole document as text; each branch loads its schema section from it.
    Check(document.GetXml(xml));

    CCombinedEvent event;
    // RunGet posts and sends the inventory itself, so Dispatch returns before its own post.
    if (outcome.type == kTaskGet) {
        RunGet(*properties, xml, outcome, event);
        return;
    }
    // A taskSet on kVendorBroadcomDash hardware goes to the DASH branch, just as a taskDashSet
    // document does.
    if (outcome.type == kTaskSet && vendor != kVendorBroadcomDash) {
        RunAsfSet(document, *properties, xml, detector, outcome, event);
    } else {
        RunDashSet(document, xml, outcome, event);
    }
    // Posted even when the branch failed, so its statuses and read-back reach the agent; the
    // inventory is refreshed only when GetCount is above zero.
    Post(event, outcome);
    if (event.GetCount() > 0) {
        SendDiscoveryInventory();
    }
}

void TaskProcessor::DetectVendor(AsfDetector& detector, Outcome& outcome) {
    const bool dashTask = outcome.type == kTaskDashSet;
    // Never returns normally: it posts kNoAdapter (in the DASH form for a DASH set task), sets the
    // return value and throws, so the checks below stop at the first failure.
    auto noAdapter = [&](std::u16string_view message) {
        PostStatus(kNoAdapter, dashTask, taskName, taskGuid, instanceGuid);
        outcome.returnValue = TaskReturn::kNoAdapter;
        throw TaskError(std::u16string(message));
    };
    if (!detector.Detect()) {
        noAdapter(u"Unable to detect Broadcom ASF/DASH compatible adapter.");
    }
    Trace(kTraceProgress, u"TaskProcessor::Run: ASF vendor.");
    outcome.vendor = detector.GetVendor();
    const uint32_t vendor = outcome.vendor;
    // Any vendor outside these three fails here, so the branches only ever see kVendorBroadcomAsf,
    // kVendorIntel or kVendorBroadcomDash.
    if (vendor != kVendorBroadcomAsf && vendor != kVendorIntel && vendor != kVendorBroadcomDash) {
        noAdapter(u"Unable to detect Broadcom ASF/DASH compatible adapter vendor.");
    }
    Trace(kTraceProgress, u"TaskProcessor::Run: ASF vendor is %d.", vendor);
    // A DASH set task needs a DASH adapter: on ASF hardware there is nothing it could do.
    if (dashTask && vendor != kVendorBroadcomDash) {
        noAdapter(u"Unable to detect Broadcom DASH compatible adapter.");
    }
}

void TaskProcessor::RunGet(platform::XmlDomNodeList& properties, std::u16string_view xml,
                           Outcome& outcome, CCombinedEvent& event) {
    Trace(kTraceProgress, u"TaskProcessor::Run: get task found.");
    // Without its schema a get reads nothing: that is no success.
    const bool schemaLoaded = schema.LoadSection(xml, u"taskGet");
    // taskGet stands on the left of the &&, so it always runs and adds its data classes even when
    // the schema did not load.
    outcome.success = taskGet(properties, outcome.vendor, event) && schemaLoaded;
    Trace(kTraceProgress, u"TaskProcessor::Run: get task result is %d and nResult is %d",
          outcome.success, ReturnNumber(outcome.returnValue));
    Post(event, outcome);
    // The inventory is sent after every get, whatever the event holds.
    SendDiscoveryInventory();
}

// After the writes, the task's taskGet reads the settings back; on Intel, ASF must then be
// enabled unless the task switched it off.
void TaskProcessor::RunAsfSet(platform::XmlDomDocument& document,
                              platform::XmlDomNodeList& properties, std::u16string_view xml,
                              AsfDetector& detector, Outcome& outcome, CCombinedEvent& event) {
    Trace(kTraceProgress, u"TaskProcessor::Run: set task found.");
    // A set whose schema section does not load writes nothing; Dispatch still posts the event,
    // which may be empty.
    if (!schema.LoadSection(xml, u"taskSet")) {
        Trace(kTraceProgress, u"TaskProcessor::Run: unable to load a xml.");
        outcome.success = false;  // nothing was set
        return;
    }
    const uint32_t vendor = outcome.vendor;
    const SetOutcome set = taskSet(properties, vendor, event);
    Trace(kTraceProgress,
          u"TaskProcessor::Run(set task)- try to execute GET task against SET parameters ");
    // Reads back through the taskGet nested in the set document, with the same adapter tag; the
    // schema is reloaded for that section so taskGet reads the nested properties.
    std::unique_ptr<platform::XmlDomNodeList> readBack = SelectNodes(
        document, FormatWithin(1024, kPropertyQuery, u"taskSet/taskGet", AdapterTag(vendor)));
    const bool readBackSchema = schema.LoadSection(xml, u"taskSet/taskGet");
    // taskGet always runs; a failed read-back, a missing read-back schema or a write the read-back
    // cannot show each fail the task.
    outcome.success = taskGet(*readBack, vendor, event) && readBackSchema && set.allWritten;
    Trace(kTraceProgress, u"TaskProcessor::Run(set task)- check ASF enable status");
    // Only kVendorIntel checks the ASF state after the writes.
    if (vendor != kVendorIntel) {
        return;
    }
    // Detected afresh, so the state reflects the writes; a failed detection fails the task without
    // setting a return value.
    if (!detector.Detect()) {
        outcome.success = false;
    } else if (!detector.IsAsfEnabled() && !set.asfDisableRequested) {
        outcome.success = false;
        outcome.returnValue = TaskReturn::ERR_ASF_NOT_ENABLED;
        Trace(
            kTraceProgress,
            u"TaskProcessor::Run(set task)- ASF has not been enabled, return ERR_ASF_NOT_ENABLED");
    }
}

void TaskProcessor::RunDashSet(platform::XmlDomDocument& document, std::u16string_view xml,
                               Outcome& outcome, CCombinedEvent& event) {
    Trace(kTraceProgress, u"TaskProcessor::Run: dash get/set task found.");
    // DashProcessor works from the whole document and the task type, not from a selected property
    // list.
    const SetOutcome set = DashProcessor(document, outcome.type, event);
    const bool fromSet = outcome.type == kTaskSet;
    // A taskSet on DASH hardware reads back its nested taskGet, while a taskDashSet reads any
    // taskGet under agentXml; the adapter tag here is always brcm.
    std::unique_ptr<platform::XmlDomNodeList> readBack =
        SelectNodes(document, fromSet ? u"taskSet/taskGet/schema/property[@adapter='brcm']"
                                      : u"//agentXml/taskGet/schema/property[@adapter='brcm']");
    const bool readBackSchema =
        schema.LoadSection(xml, fromSet ? u"taskSet/taskGet" : u"//agentXml/taskGet");
    outcome.success = taskGet(*readBack, outcome.vendor, event) && readBackSchema && set.allWritten;
}

// The second phase: the result document, then, for a task that succeeded, its status.
int32_t TaskProcessor::WriteResult(std::u16string_view resultFile, const Outcome& outcome) {
    // Every exception in this phase becomes a return code here, so Run always returns a number.
    try {
        std::unique_ptr<platform::XmlDomDocument> document;
        HResult created = CreateXmlDocument(document);
        if (hresult::Failed(created) || !document) {
            // A call that succeeds without a document is reported as kFail.
            return ToCode(hresult::Failed(created) ? created : hresult::kFail);
        }
        std::unique_ptr<platform::XmlDomElement> results;
        Check(document->CreateElement(u"results", results));
        Check(document->AppendChild(*results));
        // Written as a 4-byte integer, 1 or 0, under the System.Boolean type name.
        AddResult(u"@Success", u"System.Boolean", vt::kInt, Variant::I4(outcome.success ? 1 : 0),
                  *document, *results);
        AddResult(u"@ReturnValue", u"System.Int32", vt::kI4,
                  Variant::I4(ReturnNumber(outcome.returnValue)), *document, *results);
        std::unique_ptr<platform::XmlDomElement> root;
        Check(document->GetDocumentElement(root));
        std::u16string xml;
        Check(root->GetXml(xml));
        // The storage status is returned as it is, and no success status is posted for a result
        // that was not stored.
        if (Status written = Library().WriteStorageItem(resultFile, xml);
            written != error::kSuccess) {
            Trace(kTraceFailure, u"TaskProcessor::Run: Task result XML not saved: %d", written);
            return static_cast<int32_t>(written);
        }
        Trace(kTraceProgress,
              u"TaskProcessor::Run: Task result XML saved. (Success=%d ReturnValue=%d)",
              outcome.success, ReturnNumber(outcome.returnValue));
        if (outcome.success && outcome.returnValue == TaskReturn::kNone) {
            // A taskSet run on DASH hardware still posts the ASF form; only a taskDashSet document
            // on kVendorBroadcomDash uses the DASH form.
            bool dashForm = outcome.type == kTaskDashSet && outcome.vendor == kVendorBroadcomDash;
            // A refused status is only traced, and the return value stays 0.
            if (!PostStatus(kSucceeded, dashForm, taskName, taskGuid, instanceGuid)) {
                Trace(kTraceFailure,
                      u"TaskProcessor::Run: the agent did not take the success event");
            }
            Trace(kTraceProgress, u"TaskProcessor::Run: Task success event sended");
        }
        // 0 even for a failed task: the task's own outcome is in the result document, not in this
        // code.
        return 0;
    } catch (...) {
        Trace(kTraceProgress, u"TaskProcessor::Run: Exception occured on saving task result XML");
        return ToCode(hresult::kFail);
    }
}

int32_t TaskProcessor::Run(std::u16string_view taskFile, std::u16string_view resultFile) {
    Outcome outcome;
    try {
        RunTask(taskFile, outcome);
    } catch (const TaskError& failure) {
        // The status was already posted and the return value set where the TaskError was raised.
        Trace(kTraceProgress, u"TaskProcessor::Run: %s", failure.message());
        outcome.success = false;
    } catch (...) {
        Trace(kTraceProgress, u"TaskProcessor::Run: Exception occured");
        // Covers ComError from Check and SelectNodes and any other exception; the posted name and
        // GUIDs are whatever DetectTaskType had filled, empty before it ran.
        outcome.returnValue = TaskReturn::kException;
        outcome.success = false;
        try {
            PostUnexpectedException();
        } catch (...) {
            // The agent cannot be reached: the result document still tells the outcome.
            Trace(kTraceFailure, u"TaskProcessor::Run: the failure status could not be posted");
        }
    }
    // Runs whichever way the first phase ended, so a result document is attempted for every task.
    int32_t result = WriteResult(resultFile, outcome);
    Trace(kTraceProgress, u"TaskProcessor::Run: Finish with %d", result);
    return result;
}

}  // namespace orbhelm
