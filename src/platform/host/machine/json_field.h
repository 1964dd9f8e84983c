// Reading the machine folder's JSON files strictly (every fault names its file and the place
// of the value in it), and writing back the ones a run changes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/host/machine/folder_files.h"

namespace orbhelm::platform::host {

// Objects keep the order in which their names were written, also when a file is written back.
using json = nlohmann::ordered_json;

// The most bytes a machine file may hold: the registry and the WMI repository may be large,
// the other files are small.
inline constexpr size_t kMiB = size_t{1} << 20;
inline constexpr size_t kJsonFileLimit = 16 * kMiB;
inline constexpr size_t kLargeJsonFileLimit = 64 * kMiB;

// Containers nest no deeper than this in a machine file.
inline constexpr size_t kMaxJsonDepth = 256;

// JSON text parsed strictly, in time linear in its size: a NUL byte, a number beyond the range
// of a double, a name listed twice in one object and nesting beyond kMaxJsonDepth are refused
// like a syntax error, as MachineFolderError naming `file`.
json ParseJson(std::string_view text, const std::filesystem::path& file);

class JsonField;

// The UTF-16 form of a text of a machine file (FromUtf8), quick for ASCII, as names and most
// values are.
std::u16string WideText(std::string_view utf8);

// A JSON file of the machine folder, parsed.
struct JsonFile {
    std::filesystem::path path;
    json document;

    JsonField Root() const;
};

// The file `name` of the folder, read as FolderFiles reads (at most `limit` bytes) and parsed.
JsonFile ReadJsonFile(const FolderFiles& folder, std::string_view name, size_t limit);
std::optional<JsonFile> ReadJsonFileIfPresent(const FolderFiles& folder, std::string_view name,
                                              size_t limit);

// Replaces the file as a whole: a run that stops half way leaves the old file.
void WriteJsonFile(const FolderFiles& folder, std::string_view name, const json& document);

// A JSON value together with the document it lies in. The file and the document must outlive
// it. Where the value lies in the document is found only for a fault's message.
class JsonField {
public:
    JsonField(const std::filesystem::path& file, const json& document, const json& value)
        : file_(file), document_(document), value_(value) {}

    [[noreturn]] void Fail(const std::string& fault) const;

    const json& value() const { return value_; }
    const std::filesystem::path& file() const { return file_; }
    bool Has(const char* name) const { return value_.contains(name); }

    // A member that must be there.
    JsonField operator[](const char* name) const;
    JsonField At(size_t index) const;

    // Checks the kind of the value; Object also refuses members not in `allowed`.
    const json& Object(std::span<const std::string_view> allowed) const;
    const json& Object(std::initializer_list<std::string_view> allowed) const {
        return Object(std::span(allowed.begin(), allowed.size()));
    }
    const json& Array() const;
    // The members of an object whose names are data (keys, paths), in the file's order: any
    // name is accepted.
    std::vector<std::pair<std::string_view, JsonField>> Entries() const;

    std::u16string Text() const;
    bool Bool() const;
    // An integer within the range; anything else, a larger number included, is refused.
    int64_t Integer(int64_t minimum, int64_t maximum) const;
    uint64_t Unsigned(uint64_t maximum) const;
    // Hexadecimal bytes, blanks allowed: "01 a0 ff".
    std::vector<uint8_t> HexBytes() const;

private:
    JsonField Member(const json& value) const { return JsonField(file_, document_, value); }
    // The place of the value, as "name".[index]."name", found from the top of the document.
    std::string Where() const;

    const std::filesystem::path& file_;
    const json& document_;
    const json& value_;
};

// The most bytes a file named by a byte array may hold (an SMBIOS dump, an adapter's
// configuration: far smaller).
inline constexpr size_t kBytesFileLimit = 16 * kMiB;

// The bytes of `{ "file": "name", "offset": 32 }`: a file of the machine folder read as
// FolderFiles reads, from the offset (default 0) on.
std::vector<uint8_t> ReadBytesFile(const JsonField& field, const FolderFiles& folder);

}  // namespace orbhelm::platform::host
