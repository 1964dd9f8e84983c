// Calls that the PC makes fail, to show what the program does when Windows, a driver or a
// vendor library gives an error that it can really give. Every call of the program that can
// fail is counted, in the order the program makes it; the one chosen fails (once), by its
// number among all calls or among the calls of its name, with the error its implementation
// names at the point where it asks.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace orbhelm::platform::host {

class FaultPlan {
public:
    // The n-th call that can fail (counted from 1) fails; 0: none does.
    void FailCall(uint64_t number) { failing_ = number; }
    // The n-th call of this name (counted from 1) fails.
    void FailCall(std::string name, uint64_t occurrence) {
        failingName_ = std::move(name);
        failing_ = occurrence;
    }
    // Keeps the name of every call counted, for calls().
    void RecordCalls() { recording_ = true; }

    // Counts one call, named as Windows or the library names it (a string literal); true when
    // it is the call to fail.
    bool Fails(const char* call);

    uint64_t count() const { return count_; }
    // The calls counted while recording, in order.
    const std::vector<const char*>& calls() const { return calls_; }
    // The name of the call that failed, if one did.
    const char* failed() const { return failed_; }

private:
    uint64_t failing_ = 0;
    std::string failingName_;  // empty: failing_ counts all calls
    uint64_t count_ = 0;
    uint64_t countOfName_ = 0;
    bool recording_ = false;
    std::vector<const char*> calls_;
    const char* failed_ = nullptr;
};

// Reads a choice of ORBHELM_FAIL_CALL: "n" (the n-th call) or "Name" or "Name@n" (the first or
// the n-th call of that name). False for anything else.
bool ParseFailingCall(const std::string& text, FaultPlan& faults);

}  // namespace orbhelm::platform::host
