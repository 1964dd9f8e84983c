/*
 * Counts every call that can fail through FaultPlan::Fails and picks out the single one chosen to
 * fail, by its place among all calls or among calls of one name. ParseFailingCall turns a choice
 * text into that plan.
 */
#include "platform/host/machine/fault_plan.h"

#include <cctype>
#include <charconv>

namespace orbhelm::platform::host {

namespace {

// A decimal number from 1 up, nothing else.
bool ParseCount(std::string_view text, uint64_t& number) {
    // std::from_chars takes no sign or blank and must use up the whole text, and 0 is refused. So
    // "3" passes, while "3x", "+3" and "0" do not.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size() && number > 0;
}

}  // namespace

bool FaultPlan::Fails(const char* call) {
    ++count_;
    if (recording_) {
        calls_.push_back(call);
    }
    uint64_t number = count_;
    // With a name set, count_ still counts every call, but only calls of that name advance
    // countOfName_. For "ReadFile@2", the second ReadFile call gets number 2 and fails.
    if (!failingName_.empty()) {
        if (failingName_ != call) {
            return false;
        }
        number = ++countOfName_;
    }
    // Counts only grow and start at 1, so the match happens at most once, and failing_ 0 never
    // matches.
    if (number != failing_) {
        return false;
    }
    failed_ = call;
    return true;
}

bool ParseFailingCall(const std::string& text, FaultPlan& faults) {
    uint64_t number = 0;
    if (ParseCount(text, number)) {
        faults.FailCall(number);
        return true;
    }
    // The text is split at its last '@'. Without an '@', the whole text is the name and its first
    // call fails. "@3", "3@2" and "Name@0" are all refused.
    size_t mark = text.rfind('@');
    std::string name = text.substr(0, mark);
    // Call names begin with a letter; anything else was meant as a number.
    const bool named = !name.empty() && std::isalpha(static_cast<unsigned char>(name[0]));
    if (!named || (mark != std::string::npos && !ParseCount(text.substr(mark + 1), number))) {
        return false;
    }
    faults.FailCall(std::move(name), mark == std::string::npos ? 1 : number);
    return true;
}

}  // namespace orbhelm::platform::host
