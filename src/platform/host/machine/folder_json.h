// Reading the JSON files of a machine folder strictly: every fault names the file, the place
// inside it and what was expected.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace orbhelm::platform::host {

// A JSON value together with where it was found, so that every fault names its place.
class Field {
  public:
    Field(const std::filesystem::path& file, const nlohmann::json& value, std::string where)
        : file_(file), value_(value), where_(std::move(where)) {}

    // Throws MachineFolderError naming the file, the place and the fault.
    [[noreturn]] void Fail(const std::string& fault) const;

    const nlohmann::json& value() const { return value_; }
    bool Has(const char* name) const { return value_.contains(name); }

    // The named member, which must be present.
    Field operator[](const char* name) const;
    Field At(size_t index) const;
    Field Member(const std::string& name) const;

    // An object whose every member is one of `allowed`.
    const nlohmann::json& Object(const std::set<std::string>& allowed) const;
    const nlohmann::json& Array() const;
    std::u16string Text() const;
    bool Bool() const;
    int64_t Integer(int64_t minimum, int64_t maximum) const;
    // Hexadecimal bytes, blanks allowed: "01 a0 ff".
    std::vector<uint8_t> HexBytes() const;

  private:
    std::string Join(const std::string& part) const;

    const std::filesystem::path& file_;
    const nlohmann::json& value_;
    std::string where_;
};

nlohmann::json ReadJson(const std::filesystem::path& file);

}  // namespace orbhelm::platform::host
