#include "task/set_results.h"

#include "common/text.h"
#include "events/task_status_event.h"
#include "support/wmi_connection.h"
#include "task/task_document.h"
#include "task/task_processor.h"

namespace orbhelm {

namespace {

bool IsKey(const PropertyRecord& record, std::u16string_view name,
           std::u16string_view wmiPropName) {
    return EqualsIgnoreCase(record.name, name) || EqualsIgnoreCase(record.wmiPropName, wmiPropName);
}

}  // namespace

void AddNotSet(TaskStatusEvent& status, const PropertyRecord& record,
               std::u16string_view requiredValue, std::u16string_view actualValue) {
    const bool secret = IsSecretProperty(record.name, record.wmiPropName);
    status.AddStatus(record.name, secret ? u"" : requiredValue, secret ? u"" : actualValue,
                     kNotSetCode, kNotSetMessageId, kNotSetMessage);
}

void WrittenKeys::Remember(const PropertyRecord& record, std::u16string_view text) {
    std::u16string* key = nullptr;
    if (IsKey(record, u"b.GenKey", u"BRCM_ASF_TABLE:GenerationKey")) {
        key = &generation;
    } else if (IsKey(record, u"b.AdminKey", u"BRCM_ASF_TABLE:AdminKey")) {
        key = &administrator;
    } else if (IsKey(record, u"b.OperatorKey", u"BRCM_ASF_TABLE:OperatorKey")) {
        key = &operatorKey;
    }
    if (key != nullptr) {
        *key = text;
        written = true;
    }
}

bool TaskProcessor::DecryptSecretValue(PropertyRecord& record, TaskStatusEvent& status) {
    std::u16string cipherText = WmiConnection::VariantToText(record.value);
    std::u16string plainText;
    if (!Decrypt(cipherText, plainText) && !cipherText.empty()) {
        AddNotSet(status, record, u"", u"");
        return false;
    }
    record.value = Variant::Bstr(std::move(plainText));
    return true;
}

std::u16string TaskProcessor::KeysRow(const WrittenKeys& keys) {
    if (!keys.written) {
        return u"";
    }
    return TaskStatusEvent::CreateResultRow(EncryptString(keys.generation),
                                            EncryptString(keys.operatorKey),
                                            EncryptString(keys.administrator));
}

}  // namespace orbhelm
