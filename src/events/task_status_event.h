// TaskStatusEvent: the status records of one task run, reported to the management server as a
// task status data class (ASF tasks, eleven columns) or a DASH task status data class (nine
// columns), posted alone or joined with a result row into the run's combined event.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orbhelm {

inline constexpr char16_t kTaskStatusDataClass[] = u"DA85115E-6E65-47b9-AAAA-F1C97CABE4A0";
inline constexpr char16_t kDashTaskStatusDataClass[] = u"569F0227-55EA-4dc9-AD7F-F128962DCAA4";
inline constexpr char16_t kResultDataClass[] = u"afd8db5e-d090-4076-8698-337e559b786e";
inline constexpr char16_t kZeroGuid[] = u"00000000-0000-0000-0000-000000000000";

// One status entry. requiredValue and actualValue are value texts (ValueText), escaped for an
// attribute already; the other texts are plain. The message id is kept, never written.
struct StatusRecord {
    std::u16string name;
    std::u16string requiredValue;
    std::u16string actualValue;
    int32_t code = 0;  // 0 success, negative for a failure
    std::u16string message;
    std::u16string messageId;
};

class TaskStatusEvent {
public:
    // The message id comes before the message.
    void AddStatus(std::u16string_view name, std::u16string_view requiredValue,
                   std::u16string_view actualValue, int32_t code, std::u16string_view messageId,
                   std::u16string_view message);

    // The data class with one row per record, in the order added; empty without records.
    std::u16string CreateTaskStatus(std::u16string_view taskName, std::u16string_view taskGuid,
                                    std::u16string_view instanceGuid) const;
    std::u16string CreateDashTaskStatus(std::u16string_view taskName, std::u16string_view taskGuid,
                                        std::u16string_view instanceGuid) const;

    // Build the data class and post it at once. False when the agent did not take it;
    // failing to reach the agent's object throws ComError.
    bool PostTaskStatus(std::u16string_view taskName, std::u16string_view taskGuid,
                        std::u16string_view instanceGuid) const;
    bool PostDashTaskStatus(std::u16string_view taskName, std::u16string_view taskGuid,
                            std::u16string_view instanceGuid) const;

    // Posts the non-empty fragments as one inventory event; nothing when both are empty.
    static bool PostInventory(std::u16string_view first, std::u16string_view second);

    // The result data class with one row of three columns (plain texts).
    static std::u16string CreateResultRow(std::u16string_view c0, std::u16string_view c1,
                                          std::u16string_view c2);
    static std::u16string JoinFragments(std::u16string_view first, std::u16string_view second);

    const std::vector<StatusRecord>& records() const { return records_; }

private:
    std::u16string CreateStatus(std::u16string_view trace, std::u16string_view dataClass,
                                int columns, std::u16string_view taskName,
                                std::u16string_view taskGuid,
                                std::u16string_view instanceGuid) const;

    std::vector<StatusRecord> records_;
};

}  // namespace orbhelm
