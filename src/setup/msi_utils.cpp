/*
 * Reads the product code, upgrade code and product version from a Windows Installer package, and
 * the version string of an installed product, through functions that MSIUtils binds from MSI.DLL
 * when it is constructed. QueryPackageProperty opens the package database, runs a one-row SELECT
 * on the Property table and copies the second field of the first record; MsiHandleHolder closes
 * each handle when its scope ends. CheckInstalledProduct drives the flow: it reads the package,
 * asks for the installed version under the package's product code, compares the two by major,
 * minor and build, and sets runSetup. When a different version is to be replaced, it first runs a
 * quiet msiexec uninstall.
 */
#include "setup/msi_utils.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "common/text.h"
#include "platform/platform.h"
#include "setup/setup_support.h"
#include "support/trace.h"

namespace orbhelm {

namespace {

// Each query selects both the name and the value, so the value is field 2 of the fetched record,
// and the WHERE clause picks a single property row.
constexpr char16_t kProductCodeQuery[] =
    u"SELECT `Property`,`Value` FROM `Property` WHERE `Property`='ProductCode'";
constexpr char16_t kUpgradeCodeQuery[] =
    u"SELECT `Property`,`Value` FROM `Property` WHERE `Property`='UpgradeCode'";
constexpr char16_t kProductVersionQuery[] =
    u"SELECT `Property`,`Value` FROM `Property` WHERE `Property`='ProductVersion'";

// A Windows Installer handle, closed with the object.
class MsiHandleHolder {
public:
    // The destructor calls close_ for any nonzero handle, so close_ must be bound whenever an
    // opening call can store one; a holder whose opening call failed keeps 0 and closes nothing.
    explicit MsiHandleHolder(MSIUtils::CloseHandle* close) : close_(close) {}
    ~MsiHandleHolder() {
        if (handle_ != 0) {
            close_(handle_);
        }
    }
    MsiHandleHolder(const MsiHandleHolder&) = delete;
    MsiHandleHolder& operator=(const MsiHandleHolder&) = delete;

    // out() hands an opening call the slot to fill, while get() passes the handle on and the
    // holder keeps ownership.
    MSIUtils::MsiHandle* out() { return &handle_; }
    MSIUtils::MsiHandle get() const { return handle_; }

private:
    MSIUtils::CloseHandle* close_;
    MSIUtils::MsiHandle handle_ = 0;
};

// Reads a text into a buffer of `size` characters; false when the call fails, the text being
// cut included.
template <typename Read>
bool ReadText(Read read, std::u16string& value, uint32_t size) {
    // count goes in as the buffer's capacity and comes back as the text's length without its
    // terminator; a text that does not fit makes the call fail. For example, with size 100 and
    // "1.2.3", count is 5 and value is "1.2.3"; the min keeps value within size - 1 characters in
    // any case.
    std::vector<char16_t> buffer(size, u'\0');
    uint32_t count = size;
    if (Status{read(buffer.data(), &count)} != error::kSuccess) {
        return false;
    }
    value.assign(buffer.data(), std::min(count, size - 1));
    return true;
}

// What swscanf's "%d" reads at `text`: blanks, a sign, decimal digits; none without a digit.
std::optional<int64_t> ReadNumber(std::u16string_view& text) {
    // text moves past the blanks, sign and digits only when a digit was found, so a failed read
    // leaves it unchanged. Each step caps the number at 2^32, so a long run of digits cannot
    // overflow: "12345678901" gives 4294967296, "-7" gives -7, and "-" or "abc" give nothing.
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) {
        ++i;
    }
    bool negative = i < text.size() && text[i] == u'-';
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        ++i;
    }
    size_t digits = i;
    int64_t number = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        number = std::min<int64_t>(number * 10 + (text[i] - u'0'), int64_t{1} << 32);
    }
    if (i == digits) {
        return std::nullopt;
    }
    text.remove_prefix(i);
    return negative ? -number : number;
}

// Only the sign of the result matters: it is the difference of the first part that differs, so
// 2.1.0 against 2.3.5 gives -2. Parts lie within plus or minus 2^32, so the subtraction cannot
// overflow.
int64_t Compare(const ProductVersion& package, const ProductVersion& installed) {
    if (int64_t difference = package.major - installed.major; difference != 0) {
        return difference;
    }
    if (int64_t difference = package.minor - installed.minor; difference != 0) {
        return difference;
    }
    return package.build - installed.build;
}

// Runs msiexec /x quietly with reboots suppressed; neither the status nor the exit code reaches
// the caller, and a command line of 260 characters or more is only traced.
void UninstallProduct(const std::u16string& productCode) {
    Trace(kTraceProgress, u"Uninstall current product version\n");
    CommandToRun uninstall =
        MsiexecCommand(u" /x " + productCode + u" /q REBOOT=\"ReallySuppress\" REBOOTPROMPT=\"S\"");
    uint32_t exitCode = 0;
    if (FitsBuffer(u"Uninstall command", uninstall.commandLine, 260)) {
        RunCommand(uninstall, exitCode);
    }
}

}  // namespace

// Either all eight functions are bound or none is: Unbind clears them and frees the module, so the
// other methods test module_ alone. The constructor ignores the result.
bool MSIUtils::LoadLibrary() {
    Status status = platform::libraries().LoadLibrary(u"MSI.DLL", module_);
    if (status != error::kSuccess) {
        module_.reset();
        Trace(kTraceProgress, u"MSIUtils::LoadLibrary(): YmrLoadLibrary() failed with error %d",
              status);
        return false;
    }
    openDatabase_ = platform::Bind<OpenDatabase>(*module_, "MsiOpenDatabaseW");
    databaseOpenView_ = platform::Bind<DatabaseOpenView>(*module_, "MsiDatabaseOpenViewW");
    viewExecute_ = platform::Bind<ViewExecute>(*module_, "MsiViewExecute");
    viewFetch_ = platform::Bind<ViewFetch>(*module_, "MsiViewFetch");
    recordGetString_ = platform::Bind<RecordGetString>(*module_, "MsiRecordGetStringW");
    viewClose_ = platform::Bind<ViewClose>(*module_, "MsiViewClose");
    closeHandle_ = platform::Bind<CloseHandle>(*module_, "MsiCloseHandle");
    getProductInfo_ = platform::Bind<GetProductInfo>(*module_, "MsiGetProductInfoW");
    if (!openDatabase_ || !databaseOpenView_ || !viewExecute_ || !viewFetch_ || !recordGetString_ ||
        !viewClose_ || !closeHandle_ || !getProductInfo_) {
        Trace(kTraceProgress,
              u"MSIUtils::LoadLibrary(): GetProcAddress(MSI.DLL) failed for some function!");
        Unbind();
        return false;
    }
    return true;
}

void MSIUtils::Unbind() {
    openDatabase_ = nullptr;
    databaseOpenView_ = nullptr;
    viewExecute_ = nullptr;
    viewFetch_ = nullptr;
    recordGetString_ = nullptr;
    viewClose_ = nullptr;
    closeHandle_ = nullptr;
    getProductInfo_ = nullptr;
    module_.reset();
}

// The record is closed in its inner block before viewClose_ runs. The view and the database then
// close in reverse order of declaration on return. A null persist mode opens the package
// read-only.
bool MSIUtils::QueryPackageProperty(const std::u16string& packagePath, const char16_t* query,
                                    std::u16string& value, uint32_t size) {
    if (!module_) {
        return false;
    }
    MsiHandleHolder database(closeHandle_);
    if (Status{openDatabase_(packagePath.c_str(), nullptr, database.out())} != error::kSuccess) {
        return false;
    }
    MsiHandleHolder view(closeHandle_);
    if (Status{databaseOpenView_(database.get(), query, view.out())} != error::kSuccess ||
        Status{viewExecute_(view.get(), 0)} != error::kSuccess) {
        return false;
    }
    bool read = false;
    {
        MsiHandleHolder record(closeHandle_);
        read = Status{viewFetch_(view.get(), record.out())} == error::kSuccess &&
               ReadText(
                   [&](char16_t* buffer, uint32_t* count) {
                       return recordGetString_(record.get(), 2, buffer, count);
                   },
                   value, size);
    }
    // This point is reached after every successful execute, whether or not a record was fetched
    // and read.
    viewClose_(view.get());
    return read;
}

bool MSIUtils::GetPackageInfo(const std::u16string& packagePath, std::u16string& productCode,
                              std::u16string& upgradeCode, std::u16string& productVersion) {
    // The three results are ignored, and a failed read leaves its string as it was, which is empty
    // for the fresh strings CheckInstalledProduct passes.
    QueryPackageProperty(packagePath, kProductCodeQuery, productCode, kMsiPropertySize);
    QueryPackageProperty(packagePath, kUpgradeCodeQuery, upgradeCode, kMsiPropertySize);
    QueryPackageProperty(packagePath, kProductVersionQuery, productVersion, kMsiPropertySize);
    return true;
}

bool MSIUtils::GetInstalledVersion(const std::u16string& productCode, std::u16string& version,
                                   uint32_t size) {
    if (!module_) {
        return false;
    }
    // Any failure, such as a product that is not installed or a version too long for size, gives
    // false and leaves version unchanged.
    return ReadText(
        [&](char16_t* buffer, uint32_t* count) {
            return getProductInfo_(productCode.c_str(), u"VersionString", buffer, count);
        },
        version, size);
}

ProductVersion ParseProductVersion(std::u16string_view text) {
    std::array<int64_t, 3> parts{};
    for (size_t i = 0; i < parts.size(); ++i) {
        std::optional<int64_t> number = ReadNumber(text);
        if (!number) {
            break;
        }
        parts[i] = *number;
        if (!text.starts_with(u'.')) {
            break;
        }
        text.remove_prefix(1);
    }
    return {parts[0], parts[1], parts[2]};
}

// MSI.DLL is loaded for each call by this local MSIUtils. If the load fails, GetInstalledVersion
// returns false, and setup runs as though nothing were installed.
void CheckInstalledProduct(const std::u16string& packagePath, bool allowUpgrade,
                           bool allowDowngrade, bool& runSetup) {
    MSIUtils msi;
    std::u16string productCode;
    std::u16string upgradeCode;
    std::u16string packageVersion;
    msi.GetPackageInfo(packagePath, productCode, upgradeCode, packageVersion);
    Trace(kTraceProgress, u"Product %s version: %s, AllowUpgrade:%d, AllowDowngrade:%d\n",
          productCode, packageVersion, allowUpgrade ? 1 : 0, allowDowngrade ? 1 : 0);
    // An empty product code passes this check and is looked up as an installed product below.
    if (!productCode.empty() && !IsBracedGuid(productCode)) {
        Trace(kTraceProgress, u"Product code %s is not a GUID in braces: no uninstall\n",
              productCode);
        runSetup = true;
        return;
    }
    std::u16string installedVersion;
    if (!msi.GetInstalledVersion(productCode, installedVersion, kMsiPropertySize)) {
        Trace(kTraceProgress, u"No installed product detected\n");
        runSetup = true;
        return;
    }
    Trace(kTraceProgress, u"Installed product version detected: %s\n", installedVersion);
    int64_t difference =
        Compare(ParseProductVersion(packageVersion), ParseProductVersion(installedVersion));
    runSetup = difference > 0 ? allowUpgrade : difference < 0 ? allowDowngrade : false;
    if (difference != 0 && runSetup) {
        UninstallProduct(productCode);
    }
}

}  // namespace orbhelm
