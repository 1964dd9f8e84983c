// A GUID in its in-memory form, as Windows lays it out.
#pragma once

#include <array>
#include <cstdint>

namespace orbhelm::platform {

struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    std::array<uint8_t, 8> data4{};

    friend bool operator==(const Guid&, const Guid&) = default;
};

}  // namespace orbhelm::platform
