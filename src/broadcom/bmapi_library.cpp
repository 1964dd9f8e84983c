/*
 * Binds each entry of the management library by ordinal to a typed function pointer and sends
 * every call through Call, which returns status 126 instead of calling a null pointer. A
 * default-constructed library has no module and only null entries, so a missing library and a
 * missing entry fail the same way. The object owns the loaded module, which stays loaded while any
 * shared pointer to the object lives and so keeps the bound pointers usable.
 */
#include "broadcom/bmapi_library.h"

namespace orbhelm {

namespace {

template <typename Function, typename... Arguments>
BmapiStatus Call(Function* entry, Arguments... arguments) {
    // The arguments are forwarded by value and the entry's raw uint32_t result is wrapped as a
    // BmapiStatus.
    return entry != nullptr ? BmapiStatus{entry(arguments...)} : bmapi_status::kUnbound;
}

}  // namespace

BmapiLibrary::BmapiLibrary(std::unique_ptr<platform::Module> module) : module_(std::move(module)) {
    using platform::Bind;
    platform::Module& m = *module_;
    // Each slot's type is the signature alias that its wrapper below calls it with; a slot left
    // null fails with 126 when called.
    entries_.getVersion = Bind<ThreeWordsOut>(m, uint16_t{1});
    entries_.uninitialize = Bind<NoArguments>(m, uint16_t{3});
    entries_.initializeEx = Bind<OneWord>(m, uint16_t{34});
    entries_.getNumPhyNicEx = Bind<WordOut>(m, uint16_t{49});
    entries_.getAllPhyNicHandles = Bind<HandlesOut>(m, uint16_t{50});
    entries_.getPhyNic = Bind<HandleRecord>(m, uint16_t{51});
    entries_.getAsfTable = Bind<HandleRecord>(m, uint16_t{52});
    entries_.setAsfTable = Bind<HandleRecord>(m, uint16_t{53});
    entries_.getCapabilities = Bind<HandleWordOut>(m, uint16_t{117});
    entries_.getFirmwareState = Bind<HandleWordOut>(m, uint16_t{118});
    entries_.setFirmwareState = Bind<HandleWord>(m, uint16_t{119});
    entries_.control = Bind<HandleControl>(m, uint16_t{120});
    entries_.getMgmtConfigLength = Bind<HandleWordOut>(m, uint16_t{125});
    entries_.getMgmtConfig = Bind<HandleBuffer>(m, uint16_t{126});
    entries_.setMgmtConfig = Bind<HandleBuffer>(m, uint16_t{127});

    // These addresses are only stored and exposed through named().
    named_.getVersion = m.GetProcAddress("BmapiGetVersion");
    named_.getNumPhyNicEx = m.GetProcAddress("BmapiGetNumPhyNicEx");
    named_.getAllPhyNicHandles = m.GetProcAddress("BmapiGetAllPhyNicHandles");
    named_.getPhyNic = m.GetProcAddress("BmapiGetPhyNic");
    named_.initializeEx = m.GetProcAddress("BmapiInitializeEx");
    named_.uninitialize = m.GetProcAddress("BmapiUninitialize");
    named_.uninitialize = m.GetProcAddress("BmapiUninitialize");
    named_.getMgmtConfigLength = m.GetProcAddress("BmapiGetMgmtConfigLength");
    named_.getMgmtConfig = m.GetProcAddress("BmapiGetMgmtConfig");
    named_.setMgmtConfig = m.GetProcAddress("BmapiSetMgmtConfig");
}

BmapiStatus BmapiLibrary::GetVersion(uint32_t* major, uint32_t* minor, uint32_t* build) const {
    return Call(entries_.getVersion, major, minor, build);
}

BmapiStatus BmapiLibrary::Uninitialize() const { return Call(entries_.uninitialize); }

BmapiStatus BmapiLibrary::InitializeEx(uint32_t flags) const {
    return Call(entries_.initializeEx, flags);
}

BmapiStatus BmapiLibrary::GetNumPhyNicEx(uint32_t* count) const {
    return Call(entries_.getNumPhyNicEx, count);
}

BmapiStatus BmapiLibrary::GetAllPhyNicHandles(uint32_t* handles, uint32_t count) const {
    return Call(entries_.getAllPhyNicHandles, handles, count);
}

BmapiStatus BmapiLibrary::GetPhyNic(uint32_t handle, BmapiNicInfo& nic) const {
    // The record is passed as a raw pointer to its data, so the library fills it in place; the
    // caller sets its version first.
    return Call(entries_.getPhyNic, handle, static_cast<void*>(nic.data()));
}

BmapiStatus BmapiLibrary::GetAsfTable(uint32_t handle, BmapiAsfTable& table) const {
    return Call(entries_.getAsfTable, handle, static_cast<void*>(table.data()));
}

BmapiStatus BmapiLibrary::SetAsfTable(uint32_t handle, BmapiAsfTable& table) const {
    return Call(entries_.setAsfTable, handle, static_cast<void*>(table.data()));
}

BmapiStatus BmapiLibrary::GetCapabilities(uint32_t handle, uint32_t* mask) const {
    return Call(entries_.getCapabilities, handle, mask);
}

BmapiStatus BmapiLibrary::GetFirmwareState(uint32_t handle, uint32_t* state) const {
    return Call(entries_.getFirmwareState, handle, state);
}

BmapiStatus BmapiLibrary::SetFirmwareState(uint32_t handle, uint32_t enable) const {
    return Call(entries_.setFirmwareState, handle, enable);
}

BmapiStatus BmapiLibrary::Control(uint32_t handle, uint32_t code) const {
    // The control code is followed by four zero words to fill the six-word HandleControl
    // signature.
    return Call(entries_.control, handle, code, 0u, 0u, 0u, 0u);
}

BmapiStatus BmapiLibrary::GetMgmtConfigLength(uint32_t handle, uint32_t* length) const {
    return Call(entries_.getMgmtConfigLength, handle, length);
}

BmapiStatus BmapiLibrary::GetMgmtConfig(uint32_t handle, uint8_t* buffer, uint32_t length) const {
    // The buffer and length are passed unchanged; the caller must size the buffer to the length it
    // gives.
    return Call(entries_.getMgmtConfig, handle, buffer, length);
}

BmapiStatus BmapiLibrary::SetMgmtConfig(uint32_t handle, uint8_t* buffer, uint32_t length) const {
    return Call(entries_.setMgmtConfig, handle, buffer, length);
}

}  // namespace orbhelm
