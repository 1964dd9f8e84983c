// Libraries bound at run time: loaded by name or path, symbols found by name or ordinal.
// The core declares the C signature of each function it binds; the backend hands out the
// address, of the real export on Windows and of a built-in stand-in on the host.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "common/status.h"

#if defined(_WIN32) && !defined(_WIN64)
#define ORBHELM_WINAPI __stdcall
#else
#define ORBHELM_WINAPI
#endif

namespace orbhelm::platform {

// A loaded module; the destructor frees it (FreeLibrary).
class Module {
public:
    virtual ~Module() = default;
    virtual void* GetProcAddress(const char* name) = 0;
    virtual void* GetProcAddress(uint16_t ordinal) = 0;
};

class Libraries {
public:
    virtual ~Libraries() = default;
    // LoadLibraryW: a bare name goes through the platform's search, a path is taken as is.
    [[nodiscard]] virtual Status LoadLibrary(std::u16string_view nameOrPath,
                                             std::unique_ptr<Module>& module) = 0;
};

// Binds a function: nullptr when the symbol is missing.
template <typename Function>
Function* Bind(Module& module, const char* name) {
    return reinterpret_cast<Function*>(module.GetProcAddress(name));
}

template <typename Function>
Function* Bind(Module& module, uint16_t ordinal) {
    return reinterpret_cast<Function*>(module.GetProcAddress(ordinal));
}

}  // namespace orbhelm::platform
