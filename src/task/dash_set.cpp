// The DASH set task (DashSetTask), and TaskProcessor::DashProcessor, which runs it on the
// document's section and adds what it gathered to the run's event.
#include <algorithm>
#include <vector>

#include "broadcom/bm_cfg_helper.h"
#include "common/base64.h"
#include "common/number_text.h"
#include "common/text.h"
#include "events/combined_event.h"
#include "events/task_status_event.h"
#include "support/event_log.h"
#include "support/trace.h"
#include "support/value_conversion.h"
#include "support/wmi_connection.h"
#include "support/xml_helpers.h"
#include "task/dash_set_task.h"
#include "task/set_results.h"
#include "task/task_document.h"
#include "task/task_processor.h"

namespace orbhelm {

namespace {

constexpr uint32_t MAX_RSA_KEY_LENGTH = 610;
constexpr uint32_t MAX_CERT_KEY_LENGTH = 3073;
constexpr uint32_t kEventLogError = 1;
constexpr char16_t kEventSource[] = u"Orbhelm";

// Where a DASH set document keeps its properties: as taskDashSet, or as taskSet.
struct DashSection {
    const char16_t* properties;
    const char16_t* root;
};

constexpr DashSection kDashSetSection = {u"//agentXml/taskDashSet/schema/property[@adapter='brcm']",
                                         u"//agentXml/taskDashSet"};
constexpr DashSection kSetSection = {u"taskSet/schema/property[@adapter='brcm']", u"taskSet"};

// One raw record of the document: the RSA key or the certificate, with its texts.
struct RawNode {
    const char16_t* query;
    const char16_t* name;  // of its status row
    uint32_t maxLength;
    const char16_t* found;
    const char16_t* emptyLength;  // for the event log
    const char16_t* notDecoded;
    const char16_t* putting;
    const char16_t* tooLong;
    bool (BMCfgHelper::*put)(const uint8_t*, uint32_t);
};

constexpr RawNode kRsaKey = {
    u"//agentXml/taskDashSet/rsa_file_content",
    u"rsa_file_content",
    MAX_RSA_KEY_LENGTH,
    u"TaskProcessor::DashKeysProcessor:RSA Key found",
    u"DashKeysProcessor: RSA key LENGTH attribute is empty",
    u"TaskProcessor::DashKeysProcessor - Cannot decode Base64 content for RSA Key.",
    u"TaskProcessor::DashKeysProcessor - Try to put RSA Key(size %d).",
    u"TaskProcessor::DashKeysProcessor - Loaded RSA Key size is exceeded MAX_RSA_KEY_LENGTH",
    &BMCfgHelper::PutRsaKey};

constexpr RawNode kCertificate = {
    u"//agentXml/taskDashSet/cert_file_content",
    u"cert_file_content",
    MAX_CERT_KEY_LENGTH,
    u"TaskProcessor::DashKeysProcessor:CERT Key found",
    u"DashKeysProcessor: CERT key node LENGTH attribute is empty",
    u"TaskProcessor::DashKeysProcessor - Cannot decode Base64 content for Cert Key.",
    u"TaskProcessor::DashKeysProcessor - Try to put Cert Key(size %d).",
    u"TaskProcessor::DashKeysProcessor - Loaded CERT Key size is exceeded MAX_CERT_KEY_LENGTH",
    &BMCfgHelper::PutCertificate};

constexpr const RawNode* kRawNodes[] = {&kRsaKey, &kCertificate};

// The task's raw node in `node`, none when the task has none. False when the document cannot
// be searched: whether the task asked for the item is then unknown.
bool FindRawNode(platform::XmlDomDocument& document, const RawNode& raw,
                 std::unique_ptr<platform::XmlDomNode>& node) {
    HResult found = document.SelectSingleNode(raw.query, node);
    if (found != hresult::kOk) {
        node.reset();
    }
    return !hresult::Failed(found);
}

template <typename Handle>
void ForEachRecord(InventoryClassGroups& groups, Handle&& handle) {
    for (auto& [guid, group] : groups) {
        for (PropertyRecord* record : group.records) {
            handle(*record);
        }
    }
}

// Stores the node's bytes; false when they could not be stored.
bool PutRawNode(platform::XmlDomNode& node, BMCfgHelper& helper, const RawNode& raw) {
    Trace(kTraceProgress, raw.found);
    std::u16string text;
    node.GetText(text);
    std::optional<std::u16string> lengthText = GetAttributeText(node, u"length");
    int32_t length = 0;
    if (IsEmptyText(lengthText)) {
        ReportEvent(kEventLogError, kEventSource, raw.emptyLength);
    } else {
        length = LeadingInteger32(*lengthText);
    }
    // The length only gates the decoding: the bytes are as many as the text holds.
    std::vector<uint8_t> bytes;
    if (length == 0 || length > static_cast<int32_t>(raw.maxLength) ||
        Base64Decode(text, bytes) != error::kSuccess) {
        Trace(kTraceProgress, raw.notDecoded);
        return true;
    }
    Trace(kTraceProgress, raw.putting, static_cast<int32_t>(bytes.size()));
    if (bytes.size() > raw.maxLength) {
        Trace(kTraceProgress, raw.tooLong);
        return true;
    }
    return (helper.*raw.put)(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

}  // namespace

DashSetTask::DashSetTask(TaskProcessor& processor, platform::XmlDomDocument& document)
    : processor_(processor), document_(document), results_(processor) {}

SetOutcome DashSetTask::Run(platform::XmlDomNodeList& nodes, std::u16string_view xml,
                            std::u16string_view root) {
    try {
        Trace(kTraceProgress, u"TaskProcessor::Run: dash set task found.");
        // Without its schema or its configuration nothing is set; nothing is reported either,
        // but the task fails whatever a read-back finds.
        if (!processor_.GetSchema().LoadSection(xml, root) || !OpenConfiguration()) {
            return SetOutcome::NothingSet();
        }
        GroupProperties(nodes);
        if (!helper_.BlobRead()) {
            // A flush over the unread buffer would erase the adapter's accounts and keys.
            NothingWritten();
        } else {
            SetProperties();
            WriteConfiguration();
        }
        CheckWrites();
        return Results();
    } catch (...) {
        Trace(kTraceProgress, u"TaskProcessor::Run: Exception occured");
        return processor_.Interrupted();
    }
}

bool DashSetTask::OpenConfiguration() {
    if (!helper_.Initialize()) {
        Trace(kTraceProgress,
              u"TaskProcessor::DashProcessor - unable to initialize the DASH helper");
        return false;
    }
    helper_.ReadSettings();
    return true;
}

void DashSetTask::GroupProperties(platform::XmlDomNodeList& nodes) {
    groups_ = processor_.GetSchema().GroupByInventoryClass(nodes);
    Trace(kTraceProgress, u"TaskProcessor::DashProcessor: process the values (%d)",
          static_cast<int32_t>(groups_.size()));
}

void DashSetTask::NothingWritten() {
    ForEachRecord(groups_, [&](PropertyRecord& record) { results_.Refused(record, u""); });
    AddRawItemRows();
    results_.Fail();
}

void DashSetTask::SetProperties() {
    for (auto& [guid, group] : groups_) {
        Trace(kTraceProgress, u"TaskProcessor::DashProcessor: class size %d",
              static_cast<int32_t>(group.records.size()));
        for (PropertyRecord* record : group.records) {
            SetProperty(*record);
        }
    }
}

// What does not reach the adapter has its row, and fails the task.
void DashSetTask::SetProperty(PropertyRecord& record) {
    const bool secret = IsSecretProperty(record.name, record.wmiPropName);
    if (secret) {
        record.previousValue = Variant::I4(0);
    }
    if (!results_.AcceptValue(record, {u"TaskProcessor::DashProcessor: decrypt attempt for %s"})) {
        return;
    }
    PrepareValue(record);
    Trace(kTraceProgress, u"TaskProcessor::DashProcessor: set property %s", record.name);
    if (!helper_.AccessDashProperty(record, false)) {
        results_.Refused(record, ValueText(record.value));
        return;
    }
    if (secret) {
        record.previousValue = Variant::I4(0);
    }
    results_.keys().Remember(record, WmiConnection::VariantToText(record.value));
}

// The configuration, then the RSA key and the certificate.
void DashSetTask::WriteConfiguration() {
    if (!helper_.FlushSettings()) {
        // The adapter kept its configuration, and the buffer may be half encoded: no key or
        // certificate goes out with it.
        results_.AddNotSetRow(u"");
        ForEachRecord(groups_, [&](PropertyRecord& record) {
            if (results_.IsWritten(record)) {
                results_.Refused(record, ValueText(record.value));
            }
        });
        AddRawItemRows();
        results_.keys() = WrittenKeys();
        results_.Fail();
    } else if (!DashKeysProcessor()) {
        results_.Fail();
    }
}

bool DashSetTask::DashKeysProcessor() {
    Trace(kTraceProgress, u"TaskProcessor::DashKeysProcessor: check for the Keys");
    try {
        // After a refused store the buffer may hold half of it: nothing more goes out. On the
        // emulation file there is no adapter to store on.
        bool stored = helper_.HasAdapter();
        for (const RawNode* raw : kRawNodes) {
            std::unique_ptr<platform::XmlDomNode> node;
            const bool searched = FindRawNode(document_, *raw, node);
            if (searched && !node) {
                continue;
            }
            if (!searched || !stored || !PutRawNode(*node, helper_, *raw)) {
                results_.AddNotSetRow(raw->name);
                stored = false;
            }
        }
        return stored;
    } catch (...) {
        Trace(kTraceFailure, u"TaskProcessor::DashKeysProcessor:Exception");
        return false;
    }
}

void DashSetTask::AddRawItemRows() {
    for (const RawNode* raw : kRawNodes) {
        std::unique_ptr<platform::XmlDomNode> node;
        if (!FindRawNode(document_, *raw, node) || node) {
            results_.AddNotSetRow(raw->name);
        }
    }
}

void DashSetTask::CheckWrites() {
    Trace(kTraceProgress, u"TaskProcessor::DashProcessor: recheck setted values");
    // Read from where the settings were written, the adapter or the emulation file.
    const bool reread = helper_.BlobRead() && helper_.ReadAgain();
    ForEachRecord(groups_, [&](const PropertyRecord& record) { CheckWrite(record, reread); });
}

void DashSetTask::CheckWrite(const PropertyRecord& record, bool reread) {
    if (!IsBroadcomDriver(record)) {
        return;
    }
    std::optional<ReadBack> readBack = results_.ReadBackOf(record, [&](PropertyRecord& copy) {
        copy.value = Variant();
        return reread && helper_.AccessDashProperty(copy, true);
    });
    if (!readBack || readBack->Took()) {
        return;
    }
    results_.AddNotSet(record, readBack->required, readBack->actual);
    // A value read back different is reported only; one that cannot be read back leaves the
    // write unconfirmed.
    if (!readBack->read) {
        results_.Fail();
    }
    const StatusRecord& added = results_.status().records().back();
    Trace(kTraceProgress, u"TaskProcessor::DashProcessor: recheck failure: %s %s %s", record.name,
          added.requiredValue, added.actualValue);
}

SetOutcome DashSetTask::Results() const {
    Trace(kTraceProgress, u"TaskProcessor::DashProcessor: CreateDashTaskStatus");
    std::u16string statusFragment = results_.status().CreateDashTaskStatus(
        processor_.GetTaskName(), processor_.GetTaskGuid(), processor_.GetInstanceGuid());
    Trace(kTraceProgress, u"TaskProcessor::DashProcessor: CreateDashTaskStatus %s", statusFragment);
    return results_.Outcome(TaskStatusEvent::JoinFragments(statusFragment, results_.KeysRow()));
}

SetOutcome TaskProcessor::DashProcessor(platform::XmlDomDocument& document, TaskType type,
                                        CCombinedEvent& event) {
    Trace(kTraceProgress, u"TaskProcessor::DashProcessor");
    if (type != kTaskDashSet && type != kTaskSet) {
        return {};
    }
    const DashSection& section = type == kTaskDashSet ? kDashSetSection : kSetSection;
    std::unique_ptr<platform::XmlDomNodeList> nodes;
    std::u16string xml;
    if (hresult::Failed(document.SelectNodes(section.properties, nodes)) || !nodes ||
        hresult::Failed(document.GetXml(xml))) {
        return SetOutcome::NothingSet();  // a task it cannot read is a task not done
    }
    SetOutcome outcome = DashSetTask(*this, document).Run(*nodes, xml, section.root);
    outcome.AddDataClassTo(event);
    return outcome;
}

}  // namespace orbhelm
