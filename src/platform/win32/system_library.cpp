#include "platform/win32/system_library.h"

namespace orbhelm::platform::win32 {

// Only the system folder is searched: a DLL of that name in the program's folder or the current
// folder is never taken for it.
SystemLibrary::SystemLibrary(const wchar_t* name)
    : module_(LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
    if (module_ == nullptr) {
        status_ = LastError();
    }
}

SystemLibrary::~SystemLibrary() {
    if (module_ != nullptr) {
        FreeLibrary(module_);
    }
}

}  // namespace orbhelm::platform::win32
