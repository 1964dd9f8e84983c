// Task documents over arbitrary bytes, run as the agent runs them: the bytes are the task's
// storage item, and TaskProcessor::Run takes it through the extension library, the DOM,
// detection and the get, set or DASH set branch on each of the sample PCs that have the
// agent's library and an adapter. Each PC is copied once to a private folder; every run loads
// a fresh machine from the copy and keeps its outbox and write-backs in memory, so that no
// run sees what another changed. The checks: Run ends in the result document, that document
// is one of the two-field forms, a failure of the first phase posted its status, a success
// ends in its status, and every posted body is well-formed XML to a strict parser.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "fuzz_support.h"
#include "platform/host/command_line.h"
#include "platform/host/host_services.h"
#include "platform/host/machine/agent_extension_file.h"
#include "platform/host/machine/machine_folder.h"
#include "support/strict_xml.h"
#include "task/task_processor.h"

namespace {

using namespace orbhelm;
using namespace orbhelm::platform::host;
using orbhelm::fuzz::Check;

constexpr char kTaskItem[] = "fuzz-task.xml";
constexpr char kResultItem[] = "fuzz-result.xml";
constexpr std::u16string_view kStatusClasses[] = {u"DA85115E-6E65-47b9-AAAA-F1C97CABE4A0",
                                                  u"569F0227-55EA-4dc9-AD7F-F128962DCAA4"};

const char* const kSamples[] = {"intel-asf", "intel-asf2-secure", "broadcom-dash-agent",
                                "broadcom-dash-configured"};

struct SamplePcs {
    SamplePcs() {
        for (const char* sample : kSamples) {
            std::filesystem::path copy = folder.path() / sample;
            std::filesystem::copy(
                std::filesystem::path(ORBHELM_SOURCE_DIR) / "examples/machines" / sample, copy,
                std::filesystem::copy_options::recursive);
            copies.push_back(copy);
        }
    }

    fuzz::TemporaryFolder folder{"task-run"};
    std::vector<std::filesystem::path> copies;
};

std::u16string ResultDocument(bool success, int32_t returnValue) {
    return u"<results><result name=\"@Success\" type=\"System.Boolean\" vartype=\"22\" value=\"" +
           std::u16string(success ? u"1" : u"0") +
           u"\"/><result name=\"@ReturnValue\" type=\"System.Int32\" vartype=\"3\" value=\"" +
           FromUtf8(std::to_string(returnValue)) + u"\"/></results>";
}

// The return value the result document reports, with its success flag.
std::optional<std::pair<bool, TaskReturn>> ReadResult(std::u16string_view document) {
    for (bool success : {false, true}) {
        for (int32_t value = ReturnNumber(TaskReturn::ERR_ASF_NOT_ENABLED);
             value <= ReturnNumber(TaskReturn::kNone); ++value) {
            if (document == ResultDocument(success, value)) {
                return std::pair(success, static_cast<TaskReturn>(value));
            }
        }
    }
    return std::nullopt;
}

bool IsStatusEvent(const EventRecord& event) {
    for (std::u16string_view guid : kStatusClasses) {
        if (event.body.find(guid) != std::u16string::npos) {
            return true;
        }
    }
    return false;
}

void RunOn(const std::filesystem::path& copy, const uint8_t* data, size_t size) {
    std::filesystem::remove(copy / kStorageFolder / kResultItem);
    std::ofstream(copy / kStorageFolder / kTaskItem, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    Machine machine;
    LoadMachineFolder(copy, machine);
    machine.outbox = Outbox();  // in memory only
    machine.folder.reset();     // nothing written back
    HostServices host(machine, {QuoteArgument(machine.identity.programPath) +
                                    u" /MODE=TASK /FILE=fuzz-task.xml /OUT=fuzz-result.xml",
                                false});
    platform::ScopedServices installed(host.services());

    TaskProcessor processor({}, machine.identity.wow64);
    Check(processor.Run(FromUtf8(kTaskItem), FromUtf8(kResultItem)) == 0);

    const std::vector<EventRecord>& events = machine.outbox.events();
    for (const EventRecord& event : events) {
        Check(!test::XmlWellFormednessError(event.body).has_value());
    }
    std::ifstream resultFile(copy / kStorageFolder / kResultItem, std::ios::binary);
    std::string resultBytes{std::istreambuf_iterator<char>(resultFile),
                            std::istreambuf_iterator<char>()};
    std::optional<std::pair<bool, TaskReturn>> result = ReadResult(StorageItemText(resultBytes));
    Check(result.has_value());
    auto [success, returnValue] = *result;
    if (success) {
        Check(returnValue == TaskReturn::kNone && !events.empty() && IsStatusEvent(events.back()));
    } else if (returnValue != TaskReturn::kNone && returnValue != TaskReturn::ERR_ASF_NOT_ENABLED) {
        Check(std::any_of(events.begin(), events.end(), IsStatusEvent));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const SamplePcs pcs;
    for (const std::filesystem::path& copy : pcs.copies) {
        RunOn(copy, data, size);
    }
    return 0;
}
