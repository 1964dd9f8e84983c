/*
 * Emulates the installer's database calls on a package from the simulated drive. Opening a
 * database copies the package's bytes into a temporary file and opens that copy with a package
 * reader. Opening a view runs the query at once and keeps its answer, which execute and fetch then
 * hand out row by row as record handles. Databases, views and records share one process-wide
 * handle map keyed by increasing numbers, and closing a handle erases its entry.
 * MsiGetProductInfoW instead answers VersionString from the machine's installed products.
 */
#include "platform/host/host_msi.h"

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <variant>

#include "common/text.h"
#include "platform/host/host_files.h"
#include "platform/host/host_services.h"
#include "platform/host/package_reader.h"

namespace orbhelm::platform::host {

namespace {

using MsiHandle = uint32_t;
using package_reader::QueryAnswer;

// Largest package copied, 256 MiB: ReadFile is asked for at most this many bytes, and a file whose
// reported size is larger is refused rather than copied cut short.
constexpr size_t kPackageLimit = size_t{256} << 20;

// The private copy of a package, removed with the object.
class PrivateCopy {
public:
    explicit PrivateCopy(std::string path) : path_(std::move(path)) {}
    // Unlinking in the destructor ties the temporary file's life to the object; copying is deleted
    // so that two objects never unlink the same path.
    ~PrivateCopy() { unlink(path_.c_str()); }
    PrivateCopy(const PrivateCopy&) = delete;
    PrivateCopy& operator=(const PrivateCopy&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// An open package: its copy and the reader that has it open, stopped before the copy goes.
struct Database {
    // Declared before reader, and members are destroyed in reverse order, so the reader is stopped
    // before the copy's file is unlinked.
    std::unique_ptr<PrivateCopy> copy;
    std::unique_ptr<PackageReader> reader;
};

// A view keeps its database open, as the installer's handles do.
struct View {
    std::shared_ptr<Database> database;
    // Rows and statuses the query produced when the view was opened; executed and fetched track
    // what has been handed out from them.
    QueryAnswer answer;
    bool executed = false;
    size_t fetched = 0;
};

struct Record {
    std::vector<std::string> fields;  // from 0 to the field count
};

using HandleObject = std::variant<std::shared_ptr<Database>, View, Record>;

// The handles the program holds, as the installer's handle table of the process.
std::map<MsiHandle, HandleObject>& Handles() {
    static std::map<MsiHandle, HandleObject> handles;
    return handles;
}

MsiHandle NewHandle(HandleObject object) {
    // Pre-incremented from 0, so the first handle is 1 and 0 is never issued; MsiCloseHandle
    // treats 0 as nothing to close.
    static MsiHandle next = 0;
    MsiHandle handle = ++next;
    Handles().emplace(handle, std::move(object));
    return handle;
}

template <typename Object>
Object* Lookup(MsiHandle handle) {
    auto found = Handles().find(handle);
    // get_if gives null when the handle holds another kind of object, so a record handle passed as
    // a view is reported as invalid, like an unknown number.
    return found == Handles().end() ? nullptr : std::get_if<Object>(&found->second);
}

std::u16string Text(const char16_t* text) {
    return text == nullptr ? std::u16string() : std::u16string(text);
}

// A text handed back as the installer does: its length in *count, ERROR_MORE_DATA (234) with
// the text cut when the buffer does not hold it and its terminator.
uint32_t GiveText(std::u16string_view text, char16_t* buffer, uint32_t* count) {
    // With no count, the call succeeds only when there is no buffer either.
    if (count == nullptr) {
        return ToCode(buffer == nullptr ? error::kSuccess : error::kInvalidParameter);
    }
    uint32_t size = *count;
    *count = static_cast<uint32_t>(text.size());
    if (buffer == nullptr) {
        return ToCode(error::kSuccess);
    }
    if (size == 0) {
        return ToCode(error::kMoreData);
    }
    // One slot is kept for the terminator: for "1.2.3" and a count of 3, "1." is copied, the count
    // becomes 5 and ERROR_MORE_DATA is returned; a count of 6 copies all five characters and
    // succeeds.
    size_t copied = std::min<size_t>(text.size(), size - 1);
    text.copy(buffer, copied);
    buffer[copied] = u'\0';
    return ToCode(copied < text.size() ? error::kMoreData : error::kSuccess);
}

// A private copy of the package, made from the drive as the program may read it.
std::unique_ptr<PrivateCopy> CopyPackage(std::u16string_view path) {
    std::vector<uint8_t> bytes;
    uint64_t size = 0;
    // Uncounted, so this read is neither counted nor failed by injected faults; only the
    // MsiOpenDatabaseW check fails the open by fault.
    HostFiles files = HostFiles::Uncounted(ActiveMachine());
    if (files.ReadFile(path, kPackageLimit, bytes, size) != error::kSuccess ||
        size > kPackageLimit) {
        return nullptr;
    }
    std::string name = (std::filesystem::temp_directory_path() / "orbhelm-package-XXXXXX").string();
    // mkstemp fills in the XXXXXX of name in place, so name holds the real path that PrivateCopy
    // receives below.
    FileHandle file(mkstemp(name.data()));
    if (!file) {
        return nullptr;
    }
    // The copy object is made before writing, so if WriteAll fails its destructor unlinks the
    // partly written file.
    auto copy = std::make_unique<PrivateCopy>(name);
    if (!WriteAll(file.get(),
                  std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
        return nullptr;
    }
    return copy;
}

extern "C" uint32_t MsiOpenDatabaseWStandIn(const char16_t* path, const char16_t* persist,
                                            MsiHandle* database) {
    if (ActiveMachine().faults.Fails("MsiOpenDatabaseW")) {
        return package_reader::kOpenFailed;
    }
    if (path == nullptr || database == nullptr || persist != nullptr) {
        return ToCode(error::kInvalidParameter);  // the program opens packages read-only alone
    }
    auto opened = std::make_shared<Database>();
    opened->copy = CopyPackage(path);
    if (!opened->copy) {
        return package_reader::kOpenFailed;
    }
    // On a reader failure, opened is dropped when the function returns, which removes the copy,
    // and the reader's status is returned as a code.
    if (Status status = PackageReader::Open(opened->copy->path(), ToUtf8(path), opened->reader);
        status != error::kSuccess) {
        return ToCode(status);
    }
    *database = NewHandle(std::move(opened));
    return ToCode(error::kSuccess);
}

extern "C" uint32_t MsiDatabaseOpenViewWStandIn(MsiHandle database, const char16_t* query,
                                                MsiHandle* view) {
    if (ActiveMachine().faults.Fails("MsiDatabaseOpenViewW")) {
        return package_reader::kFunctionFailed;
    }
    auto* opened = Lookup<std::shared_ptr<Database>>(database);
    if (opened == nullptr || query == nullptr || view == nullptr) {
        return ToCode(opened == nullptr ? error::kInvalidHandle : error::kInvalidParameter);
    }
    // The view takes a share of the database, so the view stays usable after the database handle
    // is closed, and the copy goes only when both are gone.
    View created{*opened, {}, false, 0};
    // A false return means the query could not be run at all; a query that fails to prepare
    // instead returns prepareStatus. No view handle is made in either case.
    if (!(*opened)->reader->Query(ToUtf8(query), created.answer)) {
        return package_reader::kFunctionFailed;
    }
    if (created.answer.prepareStatus != ToCode(error::kSuccess)) {
        return created.answer.prepareStatus;
    }
    *view = NewHandle(std::move(created));
    return ToCode(error::kSuccess);
}

// The query ran when the view was opened; executing it hands over its outcome.
extern "C" uint32_t MsiViewExecuteStandIn(MsiHandle view, MsiHandle record) {
    if (ActiveMachine().faults.Fails("MsiViewExecute")) {
        return package_reader::kFunctionFailed;
    }
    auto* opened = Lookup<View>(view);
    // Parameter records are not taken: any nonzero record is refused.
    if (opened == nullptr || record != 0) {
        return ToCode(opened == nullptr ? error::kInvalidHandle : error::kInvalidParameter);
    }
    // Only a successful execute enables fetching, and executing again restarts the rows from the
    // first.
    opened->executed = opened->answer.executeStatus == ToCode(error::kSuccess);
    opened->fetched = 0;
    return opened->answer.executeStatus;
}

extern "C" uint32_t MsiViewFetchStandIn(MsiHandle view, MsiHandle* record) {
    if (ActiveMachine().faults.Fails("MsiViewFetch")) {
        return package_reader::kFunctionFailed;
    }
    auto* opened = Lookup<View>(view);
    if (opened == nullptr || record == nullptr) {
        return ToCode(opened == nullptr ? error::kInvalidHandle : error::kInvalidParameter);
    }
    if (!opened->executed) {
        return package_reader::kFunctionFailed;
    }
    // Each fetch copies the next row into a new record handle that stays in the map until closed;
    // past the last row the answer is ERROR_NO_MORE_ITEMS.
    if (opened->fetched == opened->answer.records.size()) {
        return ToCode(error::kNoMoreItems);
    }
    *record = NewHandle(Record{opened->answer.records[opened->fetched++]});
    return ToCode(error::kSuccess);
}

extern "C" uint32_t MsiRecordGetStringWStandIn(MsiHandle record, uint32_t field, char16_t* buffer,
                                               uint32_t* count) {
    auto* fetched = Lookup<Record>(record);
    if (fetched == nullptr) {
        return ToCode(error::kInvalidHandle);
    }
    std::u16string text;
    // A field beyond the record gives empty text rather than an error.
    if (field < fetched->fields.size()) {
        text = FromUtf8(fetched->fields[field]);
    }
    return GiveText(text, buffer, count);
}

extern "C" uint32_t MsiViewCloseStandIn(MsiHandle view) {
    auto* opened = Lookup<View>(view);
    if (opened == nullptr) {
        return ToCode(error::kInvalidHandle);
    }
    // Closing only stops fetching; the handle stays until MsiCloseHandle, and another execute
    // makes the rows available again.
    opened->executed = false;
    return ToCode(error::kSuccess);
}

extern "C" uint32_t MsiCloseHandleStandIn(MsiHandle handle) {
    if (handle == 0) {
        return ToCode(error::kSuccess);
    }
    // Erasing a database handle drops one share of the database; views on it keep it open.
    return ToCode(Handles().erase(handle) == 1 ? error::kSuccess : error::kInvalidHandle);
}

extern "C" uint32_t MsiGetProductInfoWStandIn(const char16_t* product, const char16_t* property,
                                              char16_t* buffer, uint32_t* count) {
    if (ActiveMachine().faults.Fails("MsiGetProductInfoW")) {
        return ToCode(error::kBadConfiguration);
    }
    // Checks run in this order: injected fault, product format, property, then the product lookup;
    // only VersionString is answered.
    if (!IsBracedGuid(Text(product)) || property == nullptr) {
        return ToCode(error::kInvalidParameter);
    }
    if (Text(property) != u"VersionString") {
        return ToCode(error::kUnknownProperty);
    }
    ActiveMachine().Use(MachineFile::Products);
    const InstalledProduct* installed = ActiveMachine().products.Find(product);
    if (installed == nullptr) {
        return ToCode(error::kUnknownProduct);
    }
    return GiveText(installed->versionString, buffer, count);
}

}  // namespace

// The library counts as present whenever a package reader program is found, whatever name or path
// was asked for.
bool MsiInstalled(std::u16string_view) { return PackageReaderProgram().has_value(); }

const std::vector<StandInExport>& MsiExports() {
    static const std::vector<StandInExport> exports = {
        {"MsiOpenDatabaseW", 0, reinterpret_cast<void*>(&MsiOpenDatabaseWStandIn)},
        {"MsiDatabaseOpenViewW", 0, reinterpret_cast<void*>(&MsiDatabaseOpenViewWStandIn)},
        {"MsiViewExecute", 0, reinterpret_cast<void*>(&MsiViewExecuteStandIn)},
        {"MsiViewFetch", 0, reinterpret_cast<void*>(&MsiViewFetchStandIn)},
        {"MsiRecordGetStringW", 0, reinterpret_cast<void*>(&MsiRecordGetStringWStandIn)},
        {"MsiViewClose", 0, reinterpret_cast<void*>(&MsiViewCloseStandIn)},
        {"MsiCloseHandle", 0, reinterpret_cast<void*>(&MsiCloseHandleStandIn)},
        {"MsiGetProductInfoW", 0, reinterpret_cast<void*>(&MsiGetProductInfoWStandIn)},
    };
    return exports;
}

}  // namespace orbhelm::platform::host
