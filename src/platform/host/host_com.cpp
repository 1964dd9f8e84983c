#include "platform/host/host_com.h"

#include "platform/agent_event_object.h"
#include "platform/host/machine/machine_folder.h"

namespace orbhelm::platform::host {

namespace {

constexpr HResult kUnexpected = static_cast<HResult>(0x8000FFFF);

// One interface of the agent's event object. Every pointer handed out shares the object.
class AgentEventInterface : public ComInterface {
public:
    AgentEventInterface(Machine& machine, const Guid& iid) : machine_(machine), iid_(iid) {}

    HResult QueryInterface(const Guid& iid, std::unique_ptr<ComInterface>& result) override {
        if (machine_.faults.Fails("IUnknown::QueryInterface")) {
            return hresult::kRpcServerUnavailable;  // the agent's process is gone
        }
        return Answer(iid, result);
    }

    // The interface as the object hands it out, also to CoCreateInstance.
    HResult Answer(const Guid& iid, std::unique_ptr<ComInterface>& result) {
        const Agent& agent = machine_.agent;
        bool answered = iid == kIidUnknown ||
                        (iid == kIidAgentEventClient && agent.clientInterface) ||
                        (iid == kIidAgentEventSender && agent.senderInterface);
        if (!answered) {
            return hresult::kNoInterface;
        }
        result = std::make_unique<AgentEventInterface>(machine_, iid);
        return hresult::kOk;
    }

    HResult CallWithTwoStrings(uint32_t index, std::u16string_view first,
                               std::u16string_view second) override {
        if (machine_.faults.Fails("IAgentEventSender::SendEvent")) {
            return hresult::kRpcServerUnavailable;
        }
        if (!(iid_ == kIidAgentEventSender) || index != kSendEventEntry) {
            return kUnexpected;  // no other entry of the agent's interfaces is known
        }
        if (!SaveBeforeReporting(machine_)) {
            return hresult::kFail;  // the event would report what the PC does not keep
        }
        HResult result = machine_.agent.sendEventResult;
        machine_.outbox.RecordEvent({std::u16string(first), std::u16string(second), result});
        return result;
    }

private:
    Machine& machine_;
    Guid iid_;
};

}  // namespace

HResult HostCom::CoInitialize() {
    if (machine_.faults.Fails("CoInitialize")) {
        return hresult::kOutOfMemory;
    }
    return initializations_++ == 0 ? hresult::kOk : hresult::kFalse;
}

void HostCom::CoUninitialize() {
    if (initializations_ > 0) {
        --initializations_;
    }
}

HResult HostCom::CoCreateInstance(const Guid& clsid, uint32_t, const Guid& iid,
                                  std::unique_ptr<ComInterface>& object) {
    if (machine_.faults.Fails("CoCreateInstance")) {
        return hresult::kServerExecFailure;  // the agent's server did not start
    }
    machine_.Use(MachineFile::Agent);
    if (!(clsid == kClsidAgentEventClient) || !machine_.agent.eventObjectRegistered) {
        return hresult::kClassNotRegistered;
    }
    return AgentEventInterface(machine_, kIidUnknown).Answer(iid, object);
}

HResult HostCom::OleRun(ComInterface&) {
    if (machine_.faults.Fails("OleRun")) {
        return hresult::kRpcServerUnavailable;
    }
    return hresult::kOk;
}

}  // namespace orbhelm::platform::host
