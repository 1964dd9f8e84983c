// A simulated PC for unit tests: a machine built in code with the host backend installed for
// the test's scope.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/host_services.h"
#include "support/trace.h"
#include "support/trace_lines.h"

namespace orbhelm::test {

inline constexpr char16_t kProgramPath[] =
    u"C:\\Program Files\\Brenlow\\Brenlow Agent\\Orbhelm64.exe";

class TestPc {
public:
    explicit TestPc(std::u16string commandLine = std::u16string(u"\"") + kProgramPath + u"\"")
        : host_(machine, {std::move(commandLine), false}), installed_(host_.services()) {}

    void SetTraceLevel(uint32_t level) {
        machine.registry.SetValue(platform::RootKey::LocalMachine, kTraceKey, kTraceLevelValue,
                                  platform::host::DwordValue(level));
    }

    const std::vector<std::u16string>& debugOutput() const { return machine.outbox.debugOutput(); }

    // True when one trace line is exactly this text.
    bool Traced(std::u16string_view text) const { return TraceHolds(debugOutput(), text); }

    // Gives the PC a C: drive in a fresh temporary folder (C: is its folder C), removed with
    // the PC.
    const std::filesystem::path& UseDrive() {
        // Tests run in processes side by side, whose objects may lie at the same address.
        drive_ = std::filesystem::temp_directory_path() /
                 ("orbhelm-drive-" + std::to_string(getpid()) + "-" +
                  std::to_string(reinterpret_cast<uintptr_t>(this)));
        std::filesystem::remove_all(drive_);
        std::filesystem::create_directories(drive_);
        machine.drive.files = platform::host::FolderFiles::Open(drive_);
        machine.drive.tree.clear();
        return drive_;
    }

    ~TestPc() {
        if (!drive_.empty()) {
            std::filesystem::remove_all(drive_);
        }
    }

    platform::host::Machine machine;

private:
    std::filesystem::path drive_;
    platform::host::HostServices host_;
    platform::ScopedServices installed_;
};

}  // namespace orbhelm::test
