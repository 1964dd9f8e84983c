// The AMT host-interface (PTHI) client of a simulated management engine: the answer the
// firmware gives to a request, built from the machine's AMT facts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/host/machine/management_engine.h"

namespace orbhelm::platform::host {

// The request code of a well-formed PTHI request (version 1.1, 12-byte header, length field
// matching what follows), or nothing.
std::optional<uint32_t> PthiRequestCode(std::span<const uint8_t> request);

// The whole answer message: header (version 1.1, response code = request code with bit 23
// set, length of what follows), status, payload. A request the client does not know is
// answered with status 1 and no payload.
std::vector<uint8_t> AnswerPthiRequest(const AmtFacts& facts, uint32_t requestCode);

}  // namespace orbhelm::platform::host
