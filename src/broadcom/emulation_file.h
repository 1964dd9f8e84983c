// The emulation file: an image of a DASH configuration blob, byte for byte, that stands in for
// the adapter on a PC without one. Its path is a setting: the REG_SZ value DashEmulationFile in
// HKLM\SOFTWARE\Brenlow\Brenlow Out of Band Management (64-bit view), by default
// C:\Dash\dashfw.cfg. What it holds is written to as if it were the adapter, so it is used only
// while administrators alone control it (support/trusted_file.h); otherwise the helper behaves
// as when the file is absent, and the trace says why.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orbhelm {

inline constexpr char16_t kEmulationFileValue[] = u"DashEmulationFile";
inline constexpr char16_t kDefaultEmulationFile[] = u"C:\\Dash\\dashfw.cfg";
// Far above any adapter's configuration area; a larger file is no blob image.
inline constexpr uint64_t kMaxEmulationFileSize = 16 * 1024 * 1024;

class EmulationFile {
public:
    // Reads the path setting.
    EmulationFile();

    const std::u16string& path() const { return path_; }

    // The file's size when it is there and may be used; nothing otherwise.
    std::optional<uint32_t> Size();
    // Its first bytes, at most `maximum`; false when it cannot be used or opened.
    bool Read(uint32_t maximum, std::vector<uint8_t>& data);
    // Replaces its content; false when it cannot be used or written.
    bool Write(std::span<const uint8_t> data);

private:
    // Checked once: whether the file may be used, traced when not.
    bool Usable();

    std::u16string path_;
    std::optional<bool> usable_;
};

}  // namespace orbhelm
