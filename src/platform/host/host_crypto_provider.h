// The cryptographic provider of the simulated PC: the base provider's MD5 hashes and RC4 keys,
// computed as Windows computes them (base_provider.h), and its machine key sets, which live
// for the run (the machine may forbid making new ones).
#pragma once

#include "platform/crypto_provider.h"
#include "platform/host/machine/machine.h"

namespace orbhelm::platform::host {

class HostCryptoProvider : public CryptoProvider {
public:
    explicit HostCryptoProvider(Machine& machine) : machine_(machine) {}

    Status AcquireContext(const std::u16string* container, std::u16string_view provider,
                          uint32_t providerType, uint32_t flags,
                          std::unique_ptr<CryptContext>& context) override;

private:
    Machine& machine_;
};

}  // namespace orbhelm::platform::host
