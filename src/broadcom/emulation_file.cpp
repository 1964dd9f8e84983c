/*
 * Finds the emulation file's path from the registry, falling back to the default path. Access is
 * gated by a check that only administrators control the file; its result is cached per object.
 * Size, Read and Write all pass through that check. Size can also mark the file unusable when it
 * is too large, and that verdict then holds for later calls.
 */
#include "broadcom/emulation_file.h"

#include "platform/platform.h"
#include "support/trace.h"
#include "support/trusted_file.h"

namespace orbhelm {

namespace {

// If either opening the key or reading the value fails, the default path is used.
std::u16string EmulationFilePath() {
    using namespace platform;
    std::unique_ptr<RegistryKey> key;
    std::u16string value;
    if (registry().OpenKey(RootKey::LocalMachine, kTraceKey,
                           key_access::kRead | key_access::kWow64_64Key, key) != error::kSuccess ||
        ReadString(*key, kEmulationFileValue, value) != error::kSuccess) {
        return kDefaultEmulationFile;
    }
    return value;
}

}  // namespace

EmulationFile::EmulationFile() : path_(EmulationFilePath()) {}

// usable_ caches the verdict, so the attributes check, the ownership check and any notice happen
// once per object.
bool EmulationFile::Usable() {
    if (usable_) {
        return *usable_;
    }
    uint32_t attributes = 0;
    if (platform::files().GetFileAttributes(path_, attributes) != error::kSuccess) {
        // An absent file is the common case on a PC with an adapter, so it is not traced.
        usable_ = false;  // absent: nothing to say
        return false;
    }
    std::u16string reason;
    usable_ = IsAdministratorsOnlyFile(path_, reason);
    if (!*usable_) {
        Trace(kTraceNotice, u"Broadcom Dash helper - the emulation file %s is not used: %s", path_,
              reason);
    }
    return *usable_;
}

std::optional<uint32_t> EmulationFile::Size() {
    // The read with maximum 0 is used only for its size output.
    std::vector<uint8_t> nothing;
    uint64_t size = 0;
    if (!Usable() || platform::files().ReadFile(path_, 0, nothing, size) != error::kSuccess) {
        return std::nullopt;
    }
    if (size > kMaxEmulationFileSize) {
        Trace(
            kTraceNotice,
            u"Broadcom Dash helper - the emulation file %s is not used: it is larger than a configuration blob can be",
            path_);
        // Marked unusable for the object's lifetime, so later Read and Write calls also fail. The
        // bound also keeps the size within uint32_t for the cast below.
        usable_ = false;
        return std::nullopt;
    }
    return static_cast<uint32_t>(size);
}

bool EmulationFile::Read(uint32_t maximum, std::vector<uint8_t>& data) {
    uint64_t size = 0;
    // The size output is ignored; data holds what the read returned.
    return Usable() && platform::files().ReadFile(path_, maximum, data, size) == error::kSuccess;
}

bool EmulationFile::Write(std::span<const uint8_t> data) {
    return Usable() && platform::files().WriteWholeFile(path_, data) == error::kSuccess;
}

}  // namespace orbhelm
