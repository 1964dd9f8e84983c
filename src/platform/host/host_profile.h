// Ini files on the simulated PC: files of the drive read as Windows reads them (UTF-16LE with
// its byte order mark, UTF-8 with its mark, else code page 1252); a bare file name names a
// file in the Windows folder.
#pragma once

#include <optional>
#include <string>

#include "platform/files.h"
#include "platform/host/machine/fault_plan.h"
#include "platform/profile.h"

namespace orbhelm::platform::host {

class HostProfile : public Profile {
public:
    // `files`: reads that are the profile call's own, so not counted by `faults` themselves.
    HostProfile(Files& files, FaultPlan& faults) : files_(files), faults_(faults) {}

    uint32_t GetPrivateProfileString(std::u16string_view section, std::u16string_view key,
                                     std::u16string_view defaultValue, std::u16string& value,
                                     uint32_t size, std::u16string_view fileName) override;
    uint32_t GetPrivateProfileInt(std::u16string_view section, std::u16string_view key,
                                  int32_t defaultValue, std::u16string_view fileName) override;

private:
    Files& files_;
    FaultPlan& faults_;
};

// The value of `key` in `section` of an ini text, as Windows finds it; none when missing.
std::optional<std::u16string> FindProfileValue(std::u16string_view text,
                                               std::u16string_view section,
                                               std::u16string_view key);

// The number GetPrivateProfileIntW reads from a value: blanks, a sign, digits (decimal, or
// hexadecimal, octal or binary after 0x, 0o or 0b) up to the first other character.
uint32_t ProfileNumber(std::u16string_view value);

}  // namespace orbhelm::platform::host
