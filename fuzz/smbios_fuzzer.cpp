// The SMBIOS reader over arbitrary bytes: every read of every structure type present, at every
// offset of its formatted area and a little past it. The sanitizers catch a read outside the
// table; the checks below catch answers that contradict the structure found.
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "support/smbios.h"

using orbhelm::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orbhelm::SmBios smbios(std::vector<uint8_t>(data, data + size));
    for (int type = 0; type < 256; ++type) {
        const uint8_t* structure = smbios.FindStructure(static_cast<uint8_t>(type));
        if (structure == nullptr) {
            continue;
        }
        Check(structure[0] == type);
        uint32_t length = structure[1];
        for (uint32_t offset = 0; offset < length + 8; ++offset) {
            uint8_t byte = 0;
            uint32_t dword = 0;
            std::string_view text;
            bool inside = offset < length;
            Check(smbios.GetByte(static_cast<uint8_t>(type), offset, byte) == inside);
            Check(!inside || byte == structure[offset]);
            if (smbios.GetDword(static_cast<uint8_t>(type), offset, dword)) {
                Check(offset + 4 <= length);
                Check((dword & 0xFF) == structure[offset]);
            }
            if (smbios.GetString(static_cast<uint8_t>(type), offset, text)) {
                Check(inside && structure[offset] != 0);
                Check(!text.empty() && text.find('\0') == std::string_view::npos);
                Check(text.data()[text.size()] == '\0');
            }
        }
    }
    return 0;
}
