// The Windows Installer, bound at run time from "MSI.DLL": the properties of a package file
// and the version of an installed product. CheckInstalledProduct decides from them whether
// SETUP runs its installer, and removes an installed product of another version first when the
// ini file allows it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/libraries.h"

namespace orbhelm {

// Characters of each property read, terminator included.
inline constexpr uint32_t kMsiPropertySize = 100;

class MSIUtils {
public:
    using MsiHandle = uint32_t;
    using OpenDatabase = uint32_t ORBHELM_WINAPI(const char16_t* path, const char16_t* persist,
                                                 MsiHandle* database);
    using DatabaseOpenView = uint32_t ORBHELM_WINAPI(MsiHandle database, const char16_t* query,
                                                     MsiHandle* view);
    using ViewExecute = uint32_t ORBHELM_WINAPI(MsiHandle view, MsiHandle record);
    using ViewFetch = uint32_t ORBHELM_WINAPI(MsiHandle view, MsiHandle* record);
    using RecordGetString = uint32_t ORBHELM_WINAPI(MsiHandle record, uint32_t field,
                                                    char16_t* buffer, uint32_t* count);
    using ViewClose = uint32_t ORBHELM_WINAPI(MsiHandle view);
    using CloseHandle = uint32_t ORBHELM_WINAPI(MsiHandle handle);
    using GetProductInfo = uint32_t ORBHELM_WINAPI(const char16_t* product,
                                                   const char16_t* property, char16_t* buffer,
                                                   uint32_t* count);

    MSIUtils() { LoadLibrary(); }

    // Binds the eight functions; on any failure none is bound and the library is freed.
    bool LoadLibrary();

    // The product code, upgrade code and product version of the package; a property that
    // cannot be read stays empty. Always true.
    bool GetPackageInfo(const std::u16string& packagePath, std::u16string& productCode,
                        std::u16string& upgradeCode, std::u16string& productVersion);
    // The value of the first record the query selects, read into `size` characters: true only
    // when every step succeeded and the value fit.
    bool QueryPackageProperty(const std::u16string& packagePath, const char16_t* query,
                              std::u16string& value, uint32_t size);
    // The "VersionString" of the installed product: true when it is installed and the version
    // fit `size` characters.
    bool GetInstalledVersion(const std::u16string& productCode, std::u16string& version,
                             uint32_t size);

private:
    void Unbind();

    OpenDatabase* openDatabase_ = nullptr;
    DatabaseOpenView* databaseOpenView_ = nullptr;
    ViewExecute* viewExecute_ = nullptr;
    ViewFetch* viewFetch_ = nullptr;
    RecordGetString* recordGetString_ = nullptr;
    ViewClose* viewClose_ = nullptr;
    CloseHandle* closeHandle_ = nullptr;
    GetProductInfo* getProductInfo_ = nullptr;
    std::unique_ptr<platform::Module> module_;
};

// The three numbers a version text starts with (major, minor, build); the ones it lacks are 0.
struct ProductVersion {
    int64_t major = 0;
    int64_t minor = 0;
    int64_t build = 0;
};
ProductVersion ParseProductVersion(std::u16string_view text);

// Clears `runSetup` when the installed product has the package's version, or another version
// the options do not allow to replace; uninstalls the installed version when they do. A package
// whose product code is not a GUID in braces is installed as if no product were.
void CheckInstalledProduct(const std::u16string& packagePath, bool allowUpgrade,
                           bool allowDowngrade, bool& runSetup);

}  // namespace orbhelm
