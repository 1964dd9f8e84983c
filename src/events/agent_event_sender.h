// The local agent's event sender: IAgentEventSender of the agent's AgentEventClient object,
// through which everything the program reports leaves for the management server.
#pragma once

#include <memory>
#include <string_view>

#include "common/status.h"
#include "platform/com.h"

namespace orbhelm {

// The event class every sender of the program posts with.
inline constexpr char16_t kAgentEventClass[] = u"1592B913-72F3-4c36-91D2-D4EDA21D2F96";

class AgentEventSender {
public:
    // Creates the agent's object and queries its sender. A failure other than E_NOINTERFACE
    // throws ComError; with E_NOINTERFACE the sender stays empty.
    static AgentEventSender Obtain();

    // IAgentEventSender::SendEvent. An empty sender throws ComError(E_POINTER).
    HResult SendEvent(std::u16string_view eventClass, std::u16string_view body);

private:
    explicit AgentEventSender(std::unique_ptr<platform::ComInterface> sender)
        : sender_(std::move(sender)) {}

    std::unique_ptr<platform::ComInterface> sender_;
};

}  // namespace orbhelm
