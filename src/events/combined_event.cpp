/*
 * Gathers data class fragments in order and posts them to the agent as one event wrapped in body
 * and inventory tags. AddDataClass stores a copy of each fragment. BuildBody concatenates the
 * fragments with no separator and always returns true. PostEvents builds the body and sends it
 * through a freshly obtained sender.
 */
#include "events/combined_event.h"

#include "events/agent_event_sender.h"
#include "support/trace.h"

namespace orbhelm {

void CCombinedEvent::AddDataClass(std::u16string_view fragment) {
    fragments_.emplace_back(fragment);
}

bool CCombinedEvent::BuildBody(std::u16string& body) const {
    body = u"<body><inventory>";
    for (const std::u16string& fragment : fragments_) {
        body += fragment;
    }
    body += u"</inventory></body>";
    return true;
}

bool CCombinedEvent::PostEvents(std::u16string_view eventClass) const {
    // An empty list counts as success without contacting the agent.
    if (fragments_.empty()) {
        Trace(kTraceProgress,
              u"CCombinedEvent::PostEvents: Events stack is empty. Nothing to send");
        return true;
    }
    Trace(kTraceProgress, u"CCombinedEvent::PostEvents: try to send combined event.");
    std::u16string body;
    if (!BuildBody(body)) {
        return false;
    }
    HResult hr = AgentEventSender::Obtain().SendEvent(eventClass, body);
    // The traced number is the body length in UTF-16 units, written whatever SendEvent returned.
    Trace(kTraceProgress, u"CCombinedEvent::PostEvents: combined event sended : %d", body.size());
    if (hr != hresult::kOk) {
        Trace(kTraceProgress, u"CCombinedEvent::PostEvents: SendEvent failed: 0x%08X", hr);
        return false;
    }
    return true;
}

}  // namespace orbhelm
