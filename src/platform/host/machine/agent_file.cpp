/*
 * Reads agent.json into an Agent: whether the event object is registered, which of the two event
 * interfaces it offers, and the HRESULT that sending an event answers.
 */
#include "platform/host/machine/agent_file.h"

#include <limits>

#include "common/text.h"
#include "platform/host/machine/json_field.h"

namespace orbhelm::platform::host {

namespace {

// An HRESULT as a number (signed or unsigned 32-bit) or as hexadecimal text "0x80004005".
HResult ParseHResult(const JsonField& field) {
    // Text must start with "0x", and std::stoul in base 16 must use up the whole text. A text with
    // no digits throws; a leftover after the digits, such as "0x12g", leaves used short of the
    // size. Both cases end in the same failure.
    if (field.value().is_string()) {
        std::string text = ToUtf8(field.Text());
        size_t used = 0;
        unsigned long value = 0;
        try {
            value = std::stoul(text, &used, 16);
        } catch (const std::exception&) {
            used = 0;
        }
        if (!text.starts_with("0x") || used != text.size() || value > 0xFFFFFFFF) {
            field.Fail("expected an HRESULT such as 0 or \"0x80004005\"");
        }
        return static_cast<HResult>(static_cast<uint32_t>(value));
    }
    // Integers from INT32_MIN up to 0xFFFFFFFF are accepted, and the cast wraps negatives, so
    // -2147467259 and 2147500037 both give 0x80004005.
    return static_cast<HResult>(
        static_cast<uint32_t>(field.Integer(std::numeric_limits<int32_t>::min(), 0xFFFFFFFF)));
}

}  // namespace

void LoadAgentFile(const JsonField& root, Agent& agent) {
    root.Object({"installed", "interfaces", "sendEventResult", "comment"});
    agent.eventObjectRegistered = root.Has("installed") ? root["installed"].Bool() : true;
    if (root.Has("interfaces")) {
        JsonField list = root["interfaces"];
        // A given list replaces both flags: only the names it lists are offered, and an empty list
        // offers neither; without the key, the flags stay as they were.
        agent.clientInterface = false;
        agent.senderInterface = false;
        for (size_t i = 0; i < list.Array().size(); ++i) {
            std::u16string name = list.At(i).Text();
            if (name == u"IAgentEventClient") {
                agent.clientInterface = true;
            } else if (name == u"IAgentEventSender") {
                agent.senderInterface = true;
            } else {
                list.At(i).Fail("expected \"IAgentEventClient\" or \"IAgentEventSender\"");
            }
        }
    }
    if (root.Has("sendEventResult")) {
        agent.sendEventResult = ParseHResult(root["sendEventResult"]);
    }
}

}  // namespace orbhelm::platform::host
