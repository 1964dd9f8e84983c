#include "platform/host/host_sync_objects.h"

namespace orbhelm::platform::host {

namespace {

class HostNamedEvent : public NamedEvent {
public:
    HostNamedEvent(NamedEventFact& event, uint32_t access) : event_(event), access_(access) {}

    Status Set() override {
        if ((access_ & event_access::kModifyState) == 0) {
            return error::kAccessDenied;
        }
        event_.signalled = true;
        ++event_.timesSet;
        return error::kSuccess;
    }

private:
    NamedEventFact& event_;
    uint32_t access_;
};

}  // namespace

Status HostSyncObjects::OpenEvent(uint32_t access, bool /*inheritHandle*/, std::u16string_view name,
                                  std::unique_ptr<NamedEvent>& event) {
    for (NamedEventFact& candidate : machine_.namedObjects.events) {
        if (candidate.name == name) {
            event = std::make_unique<HostNamedEvent>(candidate, access);
            return error::kSuccess;
        }
    }
    return error::kFileNotFound;
}

}  // namespace orbhelm::platform::host
