// The agent's event object for the tests under Wine: the double of doubles/ registered as
// AgentEventClient for the test's scope, with its record of the events it was given.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace orbhelm::test {

class AgentDouble {
public:
    AgentDouble();  // registers the double; the record starts empty
    ~AgentDouble();
    AgentDouble(const AgentDouble&) = delete;
    AgentDouble& operator=(const AgentDouble&) = delete;

    // What SendEvent answers from now on.
    void AnswerSendEvent(long hresult);
    // Each event: its class and its body.
    std::vector<std::pair<std::u16string, std::u16string>> Events() const;

private:
    std::wstring log_;
};

}  // namespace orbhelm::test
