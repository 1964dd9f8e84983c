#include "platform/host/host_msi.h"

#include <libmsi.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "common/text.h"
#include "platform/host/host_files.h"
#include "platform/host/host_services.h"

namespace orbhelm::platform::host {

namespace {

using MsiHandle = uint32_t;

constexpr uint32_t kOpenFailed = 110;       // ERROR_OPEN_FAILED
constexpr uint32_t kBadQuerySyntax = 1615;  // ERROR_BAD_QUERY_SYNTAX
constexpr uint32_t kFunctionFailed = 1627;  // ERROR_FUNCTION_FAILED
constexpr size_t kPackageLimit = size_t{256} << 20;

// A libmsi object behind a Windows Installer handle; a database keeps the private copy of its
// package, which is removed when the handle is closed.
class HandleObject {
public:
    HandleObject(gpointer object, std::string copy) : object_(object), copy_(std::move(copy)) {}
    ~HandleObject() {
        g_object_unref(object_);
        if (!copy_.empty()) {
            unlink(copy_.c_str());
        }
    }
    HandleObject(const HandleObject&) = delete;
    HandleObject& operator=(const HandleObject&) = delete;

    gpointer get() const { return object_; }

private:
    gpointer object_;
    std::string copy_;
};

// The handles the program holds, as the installer's handle table of the process.
std::map<MsiHandle, std::unique_ptr<HandleObject>>& Handles() {
    static std::map<MsiHandle, std::unique_ptr<HandleObject>> handles;
    return handles;
}

MsiHandle NewHandle(gpointer object, std::string copy = {}) {
    static MsiHandle next = 0;
    MsiHandle handle = ++next;
    Handles()[handle] = std::make_unique<HandleObject>(object, std::move(copy));
    return handle;
}

template <typename Object>
Object* Lookup(MsiHandle handle) {
    auto found = Handles().find(handle);
    return found == Handles().end() ? nullptr : static_cast<Object*>(found->second->get());
}

std::u16string Text(const char16_t* text) {
    return text == nullptr ? std::u16string() : std::u16string(text);
}

// A text handed back as the installer does: its length in *count, ERROR_MORE_DATA (234) with
// the text cut when the buffer does not hold it and its terminator.
uint32_t GiveText(std::u16string_view text, char16_t* buffer, uint32_t* count) {
    if (count == nullptr) {
        return buffer == nullptr ? error::kSuccess : error::kInvalidParameter;
    }
    uint32_t size = *count;
    *count = static_cast<uint32_t>(text.size());
    if (buffer == nullptr) {
        return error::kSuccess;
    }
    if (size == 0) {
        return error::kMoreData;
    }
    size_t copied = std::min<size_t>(text.size(), size - 1);
    text.copy(buffer, copied);
    buffer[copied] = u'\0';
    return copied < text.size() ? error::kMoreData : error::kSuccess;
}

// A private copy of the package, made from the drive as the program may read it.
std::string CopyPackage(std::u16string_view path) {
    std::vector<uint8_t> bytes;
    uint64_t size = 0;
    HostFiles files(ActiveMachine());
    if (files.ReadFile(path, kPackageLimit, bytes, size) != error::kSuccess ||
        size > kPackageLimit) {
        return {};
    }
    std::string copy = (std::filesystem::temp_directory_path() / "orbhelm-package-XXXXXX").string();
    FileHandle file(mkstemp(copy.data()));
    if (!file) {
        return {};
    }
    if (!WriteAll(file.get(),
                  std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
        unlink(copy.c_str());
        return {};
    }
    return copy;
}

extern "C" uint32_t MsiOpenDatabaseWStandIn(const char16_t* path, const char16_t* persist,
                                            MsiHandle* database) {
    if (path == nullptr || database == nullptr || persist != nullptr) {
        return error::kInvalidParameter;  // the program opens packages read-only alone
    }
    std::string copy = CopyPackage(path);
    if (copy.empty()) {
        return kOpenFailed;
    }
    GError* failure = nullptr;
    LibmsiDatabase* opened =
        libmsi_database_new(copy.c_str(), LIBMSI_DB_FLAGS_READONLY, nullptr, &failure);
    if (opened == nullptr) {
        g_clear_error(&failure);
        unlink(copy.c_str());
        return kOpenFailed;
    }
    *database = NewHandle(opened, std::move(copy));
    return error::kSuccess;
}

extern "C" uint32_t MsiDatabaseOpenViewWStandIn(MsiHandle database, const char16_t* query,
                                                MsiHandle* view) {
    auto* opened = Lookup<LibmsiDatabase>(database);
    if (opened == nullptr || query == nullptr || view == nullptr) {
        return opened == nullptr ? error::kInvalidHandle : error::kInvalidParameter;
    }
    GError* failure = nullptr;
    LibmsiQuery* created = libmsi_query_new(opened, ToUtf8(query).c_str(), &failure);
    if (created == nullptr) {
        g_clear_error(&failure);
        return kBadQuerySyntax;
    }
    *view = NewHandle(created);
    return error::kSuccess;
}

extern "C" uint32_t MsiViewExecuteStandIn(MsiHandle view, MsiHandle record) {
    auto* query = Lookup<LibmsiQuery>(view);
    if (query == nullptr || record != 0) {
        return query == nullptr ? error::kInvalidHandle : error::kInvalidParameter;
    }
    GError* failure = nullptr;
    if (!libmsi_query_execute(query, nullptr, &failure)) {
        g_clear_error(&failure);
        return kFunctionFailed;
    }
    return error::kSuccess;
}

extern "C" uint32_t MsiViewFetchStandIn(MsiHandle view, MsiHandle* record) {
    auto* query = Lookup<LibmsiQuery>(view);
    if (query == nullptr || record == nullptr) {
        return query == nullptr ? error::kInvalidHandle : error::kInvalidParameter;
    }
    GError* failure = nullptr;
    LibmsiRecord* fetched = libmsi_query_fetch(query, &failure);
    if (fetched == nullptr) {
        g_clear_error(&failure);
        return error::kNoMoreItems;
    }
    *record = NewHandle(fetched);
    return error::kSuccess;
}

extern "C" uint32_t MsiRecordGetStringWStandIn(MsiHandle record, uint32_t field, char16_t* buffer,
                                               uint32_t* count) {
    auto* fetched = Lookup<LibmsiRecord>(record);
    if (fetched == nullptr) {
        return error::kInvalidHandle;
    }
    std::u16string text;
    if (field <= libmsi_record_get_field_count(fetched)) {
        gchar* value = libmsi_record_get_string(fetched, field);
        if (value != nullptr) {
            text = FromUtf8(value);
            g_free(value);
        }
    }
    return GiveText(text, buffer, count);
}

extern "C" uint32_t MsiViewCloseStandIn(MsiHandle view) {
    auto* query = Lookup<LibmsiQuery>(view);
    if (query == nullptr) {
        return error::kInvalidHandle;
    }
    GError* failure = nullptr;
    bool closed = libmsi_query_close(query, &failure);
    g_clear_error(&failure);
    return closed ? error::kSuccess : kFunctionFailed;
}

extern "C" uint32_t MsiCloseHandleStandIn(MsiHandle handle) {
    if (handle == 0) {
        return error::kSuccess;
    }
    return Handles().erase(handle) == 1 ? error::kSuccess : error::kInvalidHandle;
}

extern "C" uint32_t MsiGetProductInfoWStandIn(const char16_t* product, const char16_t* property,
                                              char16_t* buffer, uint32_t* count) {
    if (!IsBracedGuid(Text(product)) || property == nullptr) {
        return error::kInvalidParameter;
    }
    if (Text(property) != u"VersionString") {
        return error::kUnknownProperty;
    }
    const InstalledProduct* installed = ActiveMachine().products.Find(product);
    if (installed == nullptr) {
        return error::kUnknownProduct;
    }
    return GiveText(installed->versionString, buffer, count);
}

}  // namespace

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
