/*
 * Gives each registered event source an object that records every event it reports in the
 * machine's outbox, together with the source's name and a copy of the strings. When the fault plan
 * fails RegisterEventSourceW or ReportEventW, the call returns an error and nothing is recorded.
 */
#include "platform/host/host_nt_event_log.h"

namespace orbhelm::platform::host {

namespace {

class HostEventSource : public EventSource {
public:
    // The source name is copied at registration, so the caller's view need not outlive the source.
    HostEventSource(Machine& machine, std::u16string_view name) : machine_(machine), name_(name) {}

    Status Report(uint16_t type, uint16_t category, uint32_t eventId,
                  std::span<const std::u16string> strings) override {
        if (machine_.faults.Fails("ReportEventW")) {
            return error::kLogFileFull;
        }
        machine_.outbox.RecordNtEvent(
            {name_, type, category, eventId,
             std::vector<std::u16string>(strings.begin(), strings.end())});
        return error::kSuccess;
    }

private:
    Machine& machine_;
    std::u16string name_;
};

}  // namespace

Status HostNtEventLog::RegisterEventSource(std::u16string_view sourceName,
                                           std::unique_ptr<EventSource>& source) {
    if (machine_.faults.Fails("RegisterEventSourceW")) {
        return error::kAccessDenied;
    }
    source = std::make_unique<HostEventSource>(machine_, sourceName);
    return error::kSuccess;
}

}  // namespace orbhelm::platform::host
