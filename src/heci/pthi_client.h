// The AMT host-interface (PTHI) commands: one request and one answer each, over HECI to the
// PTHI firmware client. An answer is taken only after its header, its length and its content
// have been checked against the bytes that really arrived (pthi_answers.h).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "heci/heci_win.h"
#include "heci/pthi_answers.h"

namespace orbhelm {

class PTHIClient : public HECIWin {
public:
    explicit PTHIClient(bool verbose) : HECIWin(kPthiClientGuid, verbose) {}

    [[nodiscard]] PthiStatus GetCodeVersions(CodeVersions* versions);
    [[nodiscard]] PthiStatus GetProvisioningState(uint32_t* state);
    [[nodiscard]] PthiStatus GetAMTSetupAuditRecord(SetupAuditRecord* record);

private:
    // Sends the request of `requestCode` and receives its answer; on success `answer` holds
    // the bytes received, nothing more, unchecked.
    [[nodiscard]] PthiStatus Exchange(uint32_t requestCode, std::vector<uint8_t>& answer);
    // The exchange, then `decode` on its answer; `output` is written only on success.
    template <typename Payload>
    [[nodiscard]] PthiStatus Run(uint32_t requestCode,
                                 PthiAnswer<Payload> (*decode)(std::span<const uint8_t>),
                                 Payload& output);
};

}  // namespace orbhelm
