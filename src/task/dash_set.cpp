// The DASH set task: sets the Broadcom properties through the adapter's DASH configuration,
// stores the RSA key and the certificate, reads the configuration again to check what took,
// and adds the DASH task status (and the keys written, encrypted) to the run's event.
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

std::unique_ptr<platform::XmlDomNode> FindRawNode(platform::XmlDomDocument& document,
                                                  const RawNode& raw) {
    std::unique_ptr<platform::XmlDomNode> node;
    if (document.SelectSingleNode(raw.query, node) != hresult::kOk) {
        node.reset();
    }
    return node;
}

void AddRawNotSet(TaskStatusEvent& status, const RawNode& raw) {
    status.AddStatus(raw.name, u"", u"", kNotSetCode, kNotSetMessageId, kNotSetMessage);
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

bool TaskProcessor::DashKeysProcessor(platform::XmlDomDocument& document, BMCfgHelper& helper,
                                      TaskStatusEvent& status) {
    Trace(kTraceProgress, u"TaskProcessor::DashKeysProcessor: check for the Keys");
    try {
        // After a refused store the buffer may hold half of it: nothing more goes out. On the
        // emulation file there is no adapter to store on.
        bool stored = helper.HasAdapter();
        for (const RawNode* raw : kRawNodes) {
            std::unique_ptr<platform::XmlDomNode> node = FindRawNode(document, *raw);
            if (!node) {
                continue;
            }
            if (!stored || !PutRawNode(*node, helper, *raw)) {
                AddRawNotSet(status, *raw);
                stored = false;
            }
        }
        return stored;
    } catch (...) {
        Trace(kTraceFailure, u"TaskProcessor::DashKeysProcessor:Exception");
        return false;
    }
}

bool TaskProcessor::DashProcessor(platform::XmlDomDocument& document, TaskType type,
                                  CCombinedEvent& event) {
    Trace(kTraceProgress, u"TaskProcessor::DashProcessor");
    if (type != kTaskDashSet && type != kTaskSet) {
        return true;
    }
    const DashSection& section = type == kTaskDashSet ? kDashSetSection : kSetSection;
    std::unique_ptr<platform::XmlDomNodeList> nodes;
    std::u16string xml;
    if (hresult::Failed(document.SelectNodes(section.properties, nodes)) || !nodes ||
        hresult::Failed(document.GetXml(xml))) {
        return true;
    }
    try {
        Trace(kTraceProgress, u"TaskProcessor::Run: dash set task found.");
        schema.LoadSection(xml, section.root);
        BMCfgHelper helper;
        if (!helper.Initialize()) {
            Trace(kTraceProgress,
                  u"TaskProcessor::DashProcessor - unable to initialize the DASH helper");
            return false;
        }
        helper.ReadSettings();
        InventoryClassGroups groups = schema.GroupByInventoryClass(*nodes);
        Trace(kTraceProgress, u"TaskProcessor::DashProcessor: process the values (%d)",
              static_cast<int32_t>(groups.size()));

        setFailed = false;
        TaskStatusEvent status;
        WrittenKeys keys;
        std::vector<const PropertyRecord*> notWritten;
        auto forEachProperty = [&](auto&& handle) {
            for (auto& [guid, group] : groups) {
                for (PropertyRecord* record : group.records) {
                    handle(*record);
                }
            }
        };
        auto isWritten = [&](const PropertyRecord& record) {
            return std::ranges::find(notWritten, &record) == notWritten.end();
        };
        // What does not reach the adapter has its row, and fails the task.
        auto skip = [&](const PropertyRecord& record) {
            notWritten.push_back(&record);
            setFailed = true;
        };
        auto notSet = [&](const PropertyRecord& record, std::u16string_view requiredValue) {
            AddNotSet(status, record, requiredValue, u"");
            skip(record);
        };
        auto rawItemsNotSet = [&] {
            for (const RawNode* raw : kRawNodes) {
                if (FindRawNode(document, *raw)) {
                    AddRawNotSet(status, *raw);
                }
            }
        };

        if (!helper.BlobRead()) {
            // A flush over the unread buffer would erase the adapter's accounts and keys.
            forEachProperty([&](PropertyRecord& record) { notSet(record, u""); });
            rawItemsNotSet();
            setFailed = true;
        } else {
            for (auto& [guid, group] : groups) {
                Trace(kTraceProgress, u"TaskProcessor::DashProcessor: class size %d",
                      static_cast<int32_t>(group.records.size()));
                for (PropertyRecord* record : group.records) {
                    const bool secret = IsSecretProperty(record->name, record->wmiPropName);
                    if (secret) {
                        record->previousValue = Variant::I4(0);
                    }
                    if (!AcceptValue(*record, status,
                                     {u"TaskProcessor::DashProcessor: decrypt attempt for %s"})) {
                        skip(*record);
                        continue;
                    }
                    PrepareValue(*record);
                    Trace(kTraceProgress, u"TaskProcessor::DashProcessor: set property %s",
                          record->name);
                    if (!helper.AccessDashProperty(*record, false)) {
                        notSet(*record, ValueText(record->value));
                        continue;
                    }
                    if (secret) {
                        record->previousValue = Variant::I4(0);
                    }
                    keys.Remember(*record, WmiConnection::VariantToText(record->value));
                }
            }
            if (!helper.FlushSettings()) {
                // The adapter kept its configuration, and the buffer may be half encoded: no
                // key or certificate goes out with it.
                status.AddStatus(u"", u"", u"", kNotSetCode, kNotSetMessageId, kNotSetMessage);
                forEachProperty([&](PropertyRecord& record) {
                    if (isWritten(record)) {
                        notSet(record, ValueText(record.value));
                    }
                });
                rawItemsNotSet();
                keys = WrittenKeys();
                setFailed = true;
            } else if (!DashKeysProcessor(document, helper, status)) {
                setFailed = true;
            }
        }

        Trace(kTraceProgress, u"TaskProcessor::DashProcessor: recheck setted values");
        // Read from where the settings were written, the adapter or the emulation file.
        const bool reread = helper.BlobRead() && helper.ReadAgain();
        forEachProperty([&](PropertyRecord& record) {
            if (!IsBroadcomDriver(record) || !isWritten(record)) {
                return;
            }
            PropertyRecord copy = record;
            copy.value = Variant();
            const bool readBack = reread && helper.AccessDashProperty(copy, true);
            std::u16string required = ValueText(record.value);
            std::u16string actual = ValueText(copy.value);
            if (readBack && EqualsIgnoreCase(required, actual)) {
                return;
            }
            AddNotSet(status, record, required, actual);
            // A value read back different is reported only; one that cannot be read back
            // leaves the write unconfirmed.
            if (!readBack) {
                setFailed = true;
            }
            const StatusRecord& added = status.records().back();
            Trace(kTraceProgress, u"TaskProcessor::DashProcessor: recheck failure: %s %s %s",
                  record.name, added.requiredValue, added.actualValue);
        });

        Trace(kTraceProgress, u"TaskProcessor::DashProcessor: CreateDashTaskStatus");
        std::u16string statusFragment =
            status.CreateDashTaskStatus(taskName, taskGuid, instanceGuid);
        Trace(kTraceProgress, u"TaskProcessor::DashProcessor: CreateDashTaskStatus %s",
              statusFragment);
        event.AddDataClass(TaskStatusEvent::JoinFragments(statusFragment, KeysRow(keys)));
        return !setFailed;
    } catch (...) {
        Trace(kTraceProgress, u"TaskProcessor::Run: Exception occured");
        setFailed = true;  // the read-back that follows cannot make it a success
        PostUnexpectedException();
        return false;
    }
}

}  // namespace orbhelm
