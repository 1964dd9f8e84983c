// CCombinedEvent: the data classes of one task branch, gathered in order and posted to the
// agent as one event.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orbhelm {

class CCombinedEvent {
public:
    void AddDataClass(std::u16string_view fragment);
    int32_t GetCount() const { return static_cast<int32_t>(fragments_.size()); }
    bool BuildBody(std::u16string& body) const;
    // Posts the gathered fragments; an empty list posts nothing. A failure to reach the
    // agent's object throws ComError; a failed send is traced.
    bool PostEvents(std::u16string_view eventClass) const;

private:
    std::vector<std::u16string> fragments_;
};

}  // namespace orbhelm
