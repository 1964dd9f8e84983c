// Message texts on the simulated PC: the program's module has no string table, and the
// system's message table holds the Windows texts of the errors the program meets.
#pragma once

#include <span>
#include <string_view>

#include "platform/host/machine/machine.h"
#include "platform/messages.h"

namespace orbhelm::platform::host {

class HostMessages : public Messages {
public:
    explicit HostMessages(Machine& machine) : machine_(machine) {}

    Status LoadString(uint32_t id, size_t bufferLength, std::u16string& text) override;
    Status FormatMessage(Status messageId, size_t bufferLength, std::u16string& text) override;

private:
    Machine& machine_;
};

struct SystemMessage {
    Status id;
    std::u16string_view text;
};

// The English texts of Windows for the errors that device I/O, files and processes meet on the
// simulated PC, each ending in CR LF as FormatMessageW gives it.
std::span<const SystemMessage> SystemMessages();

}  // namespace orbhelm::platform::host
