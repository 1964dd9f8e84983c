/*
 * Does the bookkeeping a set task needs around each write. AcceptValue screens a record before it
 * goes out: PrepareSecretValue turns a secret into the clear text to write, and numbers are
 * required where numbers are due. Refused and AddNotSet add status rows, and Refused also marks
 * the record so that ReadBackOf skips it. WrittenKeys gathers the three ASF keys in clear, and
 * KeysRow encrypts them only when the result row is built.
 */
#include "task/set_results.h"

#include "common/text.h"
#include "events/task_status_event.h"
#include "support/trace.h"
#include "support/value_conversion.h"
#include "support/wmi_connection.h"
#include "task/task_document.h"
#include "task/task_processor.h"

namespace orbhelm {

namespace {

// Nothing but blanks, or nothing at all.
bool IsBlank(std::u16string_view text) {
    // Only space, tab, CR and LF count as blanks; an empty view also gives npos, so empty text is
    // blank.
    return text.find_first_not_of(u" \t\r\n") == std::u16string_view::npos;
}

bool IsKey(const PropertyRecord& record, std::u16string_view name,
           std::u16string_view wmiPropName) {
    // Either match is enough, both ignoring case, so a record known only by the Broadcom property
    // it addresses still counts.
    return EqualsIgnoreCase(record.name, name) || EqualsIgnoreCase(record.wmiPropName, wmiPropName);
}

}  // namespace

void WrittenKeys::Remember(const PropertyRecord& record, std::u16string_view text) {
    std::u16string* key = nullptr;
    // The first match wins; a record that matches none leaves the keys and the written flag as
    // they were.
    if (IsKey(record, u"b.GenKey", u"BRCM_ASF_TABLE:GenerationKey")) {
        key = &generation;
    } else if (IsKey(record, u"b.AdminKey", u"BRCM_ASF_TABLE:AdminKey")) {
        key = &administrator;
    } else if (IsKey(record, u"b.OperatorKey", u"BRCM_ASF_TABLE:OperatorKey")) {
        key = &operatorKey;
    }
    if (key != nullptr) {
        *key = text;
        // Set by any one key, so KeysRow yields a row even when only one of the three was
        // remembered; the other two go in as they stand.
        written = true;
    }
}

// A value that could not be read back never counts as taken: required "1", actual "1" and read
// false give false.
bool ReadBack::Took() const { return read && EqualsIgnoreCase(required, actual); }

bool SetResults::PrepareSecretValue(PropertyRecord& record) {
    std::u16string text = WmiConnection::VariantToText(record.value);
    if (IsEncryptedSecret(record.name, record.wmiPropName)) {
        // Only the Broadcom keys and the DASH password arrive encrypted; the RSP keys are taken as
        // the variant's text.
        text = processor_.DecryptString(text);
    }
    // Written, an empty or blank secret would erase the one the adapter holds, and one with a
    // NUL would be cut at it.
    if (IsBlank(text) || text.find(u'\0') != std::u16string::npos) {
        // The required value is left empty, so no part of the refused secret reaches the row.
        Refused(record, u"");
        return false;
    }
    // From here the record holds the clear text as a BSTR, and that text is what ReadBackOf later
    // compares.
    record.value = Variant::Bstr(std::move(text));
    return true;
}

bool SetResults::AcceptValue(PropertyRecord& record,
                             std::initializer_list<const char16_t*> decryptTraces) {
    if (IsSecretProperty(record.name, record.wmiPropName)) {
        if (IsEncryptedSecret(record.name, record.wmiPropName)) {
            for (const char16_t* trace : decryptTraces) {
                Trace(kTraceProgress, trace, record.name);
            }
        }
        if (!PrepareSecretValue(record)) {
            return false;
        }
    }
    // Secrets are checked here too, after they were made text.
    if (!HoldsWholeNumbers(record)) {
        Trace(kTraceNotice, u"TaskProcessor: %s not written: its value is no number", record.name);
        Refused(record, ValueText(record.value));
        return false;
    }
    return true;
}

void SetResults::Refused(const PropertyRecord& record, std::u16string_view requiredValue) {
    AddNotSet(record, requiredValue, u"");
    // Kept by address, so the record must stay where it is until IsWritten or ReadBackOf asks
    // about it.
    notWritten_.insert(&record);
    allWritten_ = false;
}

void SetResults::AddNotSet(const PropertyRecord& record, std::u16string_view requiredValue,
                           std::u16string_view actualValue) {
    const bool secret = IsSecretProperty(record.name, record.wmiPropName);
    // For a secret, both values are blanked here whatever the caller passes.
    status_.AddStatus(record.name, secret ? u"" : requiredValue, secret ? u"" : actualValue,
                      kNotSetCode, kNotSetMessageId, kNotSetMessage);
}

void SetResults::AddNotSetRow(std::u16string_view name) {
    status_.AddStatus(name, u"", u"", kNotSetCode, kNotSetMessageId, kNotSetMessage);
}

std::u16string SetResults::KeysRow() const {
    // No key remembered means no row at all after the task status.
    if (!keys_.written) {
        return u"";
    }
    return TaskStatusEvent::CreateResultRow(processor_.EncryptString(keys_.generation),
                                            processor_.EncryptString(keys_.operatorKey),
                                            processor_.EncryptString(keys_.administrator));
}

SetOutcome SetResults::Outcome(std::u16string dataClass) const {
    SetOutcome outcome;
    outcome.allWritten = allWritten_;
    outcome.dataClass = std::move(dataClass);
    return outcome;
}

}  // namespace orbhelm
