// Reading the machine folder's JSON files strictly (every fault names its file and the place
// of the value in it), and writing back the ones a run changes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace orbhelm::platform::host {

// Objects keep the order in which their names were written, also when a file is written back.
using json = nlohmann::ordered_json;

// The parsed file; a file that cannot be read or parsed throws MachineFolderError.
json ReadJson(const std::filesystem::path& file);

// Replaces the file as a whole: a run that stops half way leaves the old file.
void WriteJson(const std::filesystem::path& file, const json& document);

// A JSON value together with where it was found. The file and the document must outlive it.
class JsonField {
public:
    JsonField(const std::filesystem::path& file, const json& value, std::string where)
        : file_(file), value_(value), where_(std::move(where)) {}

    [[noreturn]] void Fail(const std::string& fault) const;

    const json& value() const { return value_; }
    const std::filesystem::path& file() const { return file_; }
    bool Has(const char* name) const { return value_.contains(name); }

    // A member that must be there.
    JsonField operator[](const char* name) const;
    // A member by its name as found in the object.
    JsonField Member(const std::string& name) const;
    JsonField At(size_t index) const;

    // Checks the kind of the value; Object also refuses members not in `allowed`.
    const json& Object(const std::set<std::string>& allowed) const;
    const json& Array() const;
    // An object whose member names are data (keys, paths): any name is accepted.
    const json& Map() const;

    std::u16string Text() const;
    bool Bool() const;
    int64_t Integer(int64_t minimum, int64_t maximum) const;
    // Hexadecimal bytes, blanks allowed: "01 a0 ff".
    std::vector<uint8_t> HexBytes() const;

private:
    std::string Join(const std::string& part) const;

    const std::filesystem::path& file_;
    const json& value_;
    std::string where_;
};

// The bytes of `{ "file": "name", "offset": 32 }`: a file inside the machine folder (beside the
// JSON file), from the offset (default 0) on.
std::vector<uint8_t> ReadBytesFile(const JsonField& field);

}  // namespace orbhelm::platform::host
