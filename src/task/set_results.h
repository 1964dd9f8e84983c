// What the set and DASH set tasks report beside the values they write: the status row of a
// property that did not take, the keys written, which leave only encrypted, in the result row
// after the task status, and the one check of a written value against the value read back.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "events/task_status_event.h"
#include "support/property_schema.h"
#include "support/value_conversion.h"
#include "task/task_processor.h"

namespace orbhelm {

inline constexpr char16_t kNotSetMessageId[] = u"{12ACF7C9-9D0E-41a8-B1F5-E0CBC835A65D}";
inline constexpr char16_t kNotSetMessage[] =
    u"Unable to set property to the required value: either an error occurred or the value was truncated during set operation.";
inline constexpr int32_t kNotSetCode = -1;

// A property of the Broadcom library rather than WMI; the class name is compared exactly.
inline bool IsBroadcomDriver(const PropertyRecord& record) {
    return record.wmiClassName == kBroadcomDriverClass;
}

// The ASF keys a set task wrote, in clear until the result row encrypts them.
struct WrittenKeys {
    bool written = false;
    std::u16string generation;
    std::u16string operatorKey;
    std::u16string administrator;

    // Keeps the text when the record is one of the three keys (by its name or the Broadcom
    // property it addresses).
    void Remember(const PropertyRecord& record, std::u16string_view text);
};

// A written value read back, as value texts (escaped already).
struct ReadBack {
    std::u16string required;  // the value written
    std::u16string actual;    // the value read
    bool read = true;         // false: the value could not be read back

    // Read back, and the same text ignoring case.
    [[nodiscard]] bool Took() const;
};

// What one set task gathers while it writes: the status rows, the keys written, the
// properties not written, and whether the task fails whatever its read-back finds.
class SetResults {
public:
    // The processor decrypts the secrets to write and encrypts the keys written.
    explicit SetResults(TaskProcessor& processor) : processor_(processor) {}

    // Whether the record's value can be written whole: a secret's value is made the text to
    // write (decrypted where set documents carry it encrypted, after `decryptTraces` with the
    // property's name); a value for numbers must be wholly numbers (HoldsWholeNumbers). A value
    // not to be written has its row, is not checked, and fails the task.
    [[nodiscard]] bool AcceptValue(PropertyRecord& record,
                                   std::initializer_list<const char16_t*> decryptTraces);
    // A value that was not written whole, or not at all: its row (actual value empty), no
    // check, and the task fails.
    void Refused(const PropertyRecord& record, std::u16string_view requiredValue);
    // A row about a property that did not take. The values are value texts (escaped already);
    // a secret's are never given.
    void AddNotSet(const PropertyRecord& record, std::u16string_view requiredValue,
                   std::u16string_view actualValue);
    // A row without values about what `name` names; an empty name stands for the whole table
    // or configuration.
    void AddNotSetRow(std::u16string_view name);
    void Fail() { allWritten_ = false; }

    [[nodiscard]] bool IsWritten(const PropertyRecord& record) const {
        return !notWritten_.contains(&record);
    }
    // The record's value written and read back by `read`, which fills a copy of the record
    // and tells whether it could; none for a record that was not written.
    template <typename Read>
    [[nodiscard]] std::optional<ReadBack> ReadBackOf(const PropertyRecord& record,
                                                     Read&& read) const {
        if (!IsWritten(record)) {
            return std::nullopt;
        }
        PropertyRecord copy = record;
        const bool readBack = read(copy);
        return ReadBack{ValueText(record.value), ValueText(copy.value), readBack};
    }

    WrittenKeys& keys() { return keys_; }
    const TaskStatusEvent& status() const { return status_; }
    // The result row of the keys written, encrypted; empty when none was written.
    [[nodiscard]] std::u16string KeysRow() const;
    [[nodiscard]] SetOutcome Outcome(std::u16string dataClass) const;

private:
    // False, Refused, when a secret has nothing whole to write: no value or a blank one, a
    // cipher text that does not decrypt, or a text that is blank or holds U+0000.
    [[nodiscard]] bool PrepareSecretValue(PropertyRecord& record);

    TaskProcessor& processor_;
    TaskStatusEvent status_;
    WrittenKeys keys_;
    std::unordered_set<const PropertyRecord*> notWritten_;
    bool allWritten_ = true;
};

}  // namespace orbhelm
