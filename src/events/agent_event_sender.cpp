/*
 * Obtains the local agent's event sender through COM and forwards events to it. Obtain creates the
 * agent's object by class id and runs it. It then queries the client interface from that object,
 * and the sender interface from the client, dropping each intermediate pointer so the returned
 * object owns only the sender. Check turns every failure except E_NOINTERFACE into ComError. An
 * E_NOINTERFACE answer leaves the next query with a null source, so the sender ends up empty.
 */
#include "events/agent_event_sender.h"

#include "common/errors.h"
#include "platform/agent_event_object.h"
#include "platform/platform.h"

namespace orbhelm {

namespace {

// As a smart pointer does it: E_NOINTERFACE leaves the pointer empty, any other failure throws.
void Check(HResult hr) {
    if (hresult::Failed(hr) && hr != hresult::kNoInterface) {
        throw ComError(hr);
    }
}

std::unique_ptr<platform::ComInterface> Query(platform::ComInterface* from,
                                              const platform::Guid& iid) {
    std::unique_ptr<platform::ComInterface> result;
    if (from != nullptr) {
        // A null source skips the query and leaves the result empty, so one missing interface
        // empties every later step.
        Check(from->QueryInterface(iid, result));
    }
    return result;
}

}  // namespace

AgentEventSender AgentEventSender::Obtain() {
    std::unique_ptr<platform::ComInterface> unknown;
    Check(platform::com().CoCreateInstance(platform::kClsidAgentEventClient,
                                           platform::kClassContextAll, platform::kIidUnknown,
                                           unknown));
    if (unknown) {
        platform::com().OleRun(*unknown);
    }
    std::unique_ptr<platform::ComInterface> client =
        Query(unknown.get(), platform::kIidAgentEventClient);
    // The creation pointer is released once the client interface is held.
    unknown.reset();
    return AgentEventSender(Query(client.get(), platform::kIidAgentEventSender));
}

HResult AgentEventSender::SendEvent(std::u16string_view eventClass, std::u16string_view body) {
    if (!sender_) {
        throw ComError(hresult::kPointer);
    }
    return sender_->CallWithTwoStrings(platform::kSendEventEntry, eventClass, body);
}

}  // namespace orbhelm
