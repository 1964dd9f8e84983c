// A security descriptor made from SDDL, freed with LocalFree.
#pragma once

#include <string>

#include "platform/win32/wide.h"
#include "platform/win32/windows_api.h"

namespace orbhelm::platform::win32 {

class SecurityDescriptor {
public:
    // On failure descriptor_ stays null and error_ holds the reason, so a caller checks error()
    // before using get().
    explicit SecurityDescriptor(const std::u16string& sddl) {
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(Wide(sddl), SDDL_REVISION_1,
                                                                  &descriptor_, nullptr)) {
            error_ = LastError();
        }
    }
    // LocalFree does nothing with the null left by a failed conversion.
    ~SecurityDescriptor() { LocalFree(descriptor_); }
    SecurityDescriptor(const SecurityDescriptor&) = delete;
    SecurityDescriptor& operator=(const SecurityDescriptor&) = delete;

    Status error() const { return error_; }
    // Owned here and freed with this object, so the pointer must not be used after it is
    // destroyed.
    PSECURITY_DESCRIPTOR get() const { return descriptor_; }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    Status error_ = error::kSuccess;
};

}  // namespace orbhelm::platform::win32
