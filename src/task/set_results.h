// What the set and DASH set tasks report beside the values they write: the status row of a
// property that did not take, and the keys written, which leave only encrypted, in the result
// row after the task status.
#pragma once

#include <string>
#include <string_view>

#include "support/property_schema.h"

namespace orbhelm {

class TaskStatusEvent;

inline constexpr char16_t kNotSetMessageId[] = u"{12ACF7C9-9D0E-41a8-B1F5-E0CBC835A65D}";
inline constexpr char16_t kNotSetMessage[] =
    u"Unable to set property to the required value: either an error occurred or the value was truncated during set operation.";
inline constexpr int32_t kNotSetCode = -1;

// A row about a property that did not take. The values are value texts (escaped already); a
// secret's are never given.
void AddNotSet(TaskStatusEvent& status, const PropertyRecord& record,
               std::u16string_view requiredValue, std::u16string_view actualValue);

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

}  // namespace orbhelm
