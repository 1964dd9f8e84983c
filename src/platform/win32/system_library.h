// A system DLL that only some runs call, loaded from the system folder at its first use instead
// of being imported: a run that never calls it (MGMTUPGRADE, a command line that does not parse)
// does not pay for its load at start. It stays loaded to the end of the process, as an import
// would.
#pragma once

#include "common/status.h"
#include "platform/win32/windows_api.h"

namespace orbhelm::platform::win32 {

class SystemLibrary {
public:
    explicit SystemLibrary(const wchar_t* name);
    ~SystemLibrary();
    SystemLibrary(const SystemLibrary&) = delete;
    SystemLibrary& operator=(const SystemLibrary&) = delete;

    // The export, or nullptr when the DLL or the export is missing; then status() says why.
    template <typename Function>
    Function* Find(const char* name) {
        void* found =
            module_ == nullptr ? nullptr : reinterpret_cast<void*>(::GetProcAddress(module_, name));
        if (found == nullptr && status_ == error::kSuccess) {
            status_ = LastError();
        }
        return reinterpret_cast<Function*>(found);
    }

    // The first failure to load the DLL or to find an export.
    Status status() const { return status_; }

private:
    HMODULE module_;
    Status status_ = error::kSuccess;
};

}  // namespace orbhelm::platform::win32
