// orbhelm-msi-reader: reads one Windows Installer package with libmsi for the host's MSI.DLL
// stand-in (package_reader_protocol.h). It runs apart from the program because the library
// may crash on a damaged package.
#include <libmsi.h>
#include <sys/resource.h>

#include "platform/host/package_reader_protocol.h"

namespace {

using namespace orbhelm::platform::host::package_reader;

constexpr int kInput = 0;
constexpr int kOutput = 1;

// The text of each field of a record, from 0 to its field count.
std::vector<std::string> FieldsOf(LibmsiRecord* record) {
    std::vector<std::string> fields;
    for (guint field = 0; field <= libmsi_record_get_field_count(record); ++field) {
        gchar* value = libmsi_record_get_string(record, field);
        fields.emplace_back(value != nullptr ? value : "");
        g_free(value);
    }
    return fields;
}

QueryAnswer Run(LibmsiDatabase* database, const std::string& sql) {
    QueryAnswer answer;
    GError* failure = nullptr;
    LibmsiQuery* query = libmsi_query_new(database, sql.c_str(), &failure);
    g_clear_error(&failure);
    if (query == nullptr) {
        answer.prepareStatus = kBadQuerySyntax;
        return answer;
    }
    if (!libmsi_query_execute(query, nullptr, &failure)) {
        g_clear_error(&failure);
        answer.executeStatus = kFunctionFailed;
        g_object_unref(query);
        return answer;
    }
    size_t bytes = 0;
    while (LibmsiRecord* record = libmsi_query_fetch(query, &failure)) {
        std::vector<std::string> fields = FieldsOf(record);
        g_object_unref(record);
        for (const std::string& field : fields) {
            bytes += field.size() + 4;
        }
        if (bytes > kFrameLimit / 2) {
            answer.records.clear();
            answer.executeStatus = kFunctionFailed;  // more than the program could take
            break;
        }
        answer.records.push_back(std::move(fields));
    }
    g_clear_error(&failure);
    libmsi_query_close(query, &failure);
    g_clear_error(&failure);
    g_object_unref(query);
    return answer;
}

}  // namespace

int main(int argc, char** argv) {
    // A crash on a damaged package leaves no core file behind.
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (argc != 2) {
        return 2;
    }
    GError* failure = nullptr;
    LibmsiDatabase* database =
        libmsi_database_new(argv[1], LIBMSI_DB_FLAGS_READONLY, nullptr, &failure);
    g_clear_error(&failure);
    if (!WriteFrame(kOutput, EncodeStatus(database != nullptr ? 0 : kOpenFailed)) ||
        database == nullptr) {
        return 0;
    }
    while (std::optional<std::string> sql = ReadFrame(kInput, -1)) {
        if (!WriteFrame(kOutput, EncodeAnswer(Run(database, *sql)))) {
            break;
        }
    }
    g_object_unref(database);
    return 0;
}
