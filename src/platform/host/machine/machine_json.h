// Reading and writing the JSON files of a machine folder. Field carries a value with the place
// where it was found, so that every fault names the file and the place.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "common/text.h"
#include "platform/host/machine/machine_folder.h"

namespace orbhelm::platform::host {

// Objects keep the order in which their names were written, also when a file is written back.
using json = nlohmann::ordered_json;

// A JSON value together with where it was found, so that every fault names its place.
class Field {
  public:
    Field(const std::filesystem::path& file, const json& value, std::string where)
        : file_(file), value_(value), where_(std::move(where)) {}

    [[noreturn]] void Fail(const std::string& fault) const {
        throw MachineFolderError(file_, where_.empty() ? fault : where_ + ": " + fault);
    }

    const json& value() const { return value_; }
    const std::filesystem::path& file() const { return file_; }

    bool Has(const char* name) const { return value_.contains(name); }

    Field operator[](const char* name) const {
        if (!value_.contains(name)) {
            Fail(std::string("missing \"") + name + "\"");
        }
        return Field(file_, value_.at(name), Join(std::string("\"") + name + "\""));
    }

    Field At(size_t index) const {
        return Field(file_, value_.at(index), Join("[" + std::to_string(index) + "]"));
    }

    const json& Object(const std::set<std::string>& allowed) const {
        if (!value_.is_object()) {
            Fail("expected an object");
        }
        for (const auto& item : value_.items()) {
            if (!allowed.contains(item.key())) {
                Fail("unknown field \"" + item.key() + "\"");
            }
        }
        return value_;
    }

    // An object whose names are free, such as names of keys or classes.
    const json& Map() const {
        if (!value_.is_object()) {
            Fail("expected an object");
        }
        return value_;
    }

    const json& Array() const {
        if (!value_.is_array()) {
            Fail("expected an array");
        }
        return value_;
    }

    std::u16string Text() const {
        if (!value_.is_string()) {
            Fail("expected a string");
        }
        return FromUtf8(value_.get<std::string>());
    }

    bool Bool() const {
        if (!value_.is_boolean()) {
            Fail("expected true or false");
        }
        return value_.get<bool>();
    }

    int64_t Integer(int64_t minimum, int64_t maximum) const {
        if (!value_.is_number_integer()) {
            Fail("expected an integer");
        }
        auto number = value_.is_number_unsigned()
                          ? static_cast<int64_t>(std::min<uint64_t>(
                                value_.get<uint64_t>(),
                                static_cast<uint64_t>(std::numeric_limits<int64_t>::max())))
                          : value_.get<int64_t>();
        if (number < minimum || number > maximum) {
            Fail("expected an integer from " + std::to_string(minimum) + " to " +
                 std::to_string(maximum));
        }
        return number;
    }

    // Hexadecimal bytes, blanks allowed: "01 a0 ff".
    std::vector<uint8_t> Hex() const;

    Field Member(const std::string& name) const {
        return Field(file_, value_.at(name), Join("\"" + name + "\""));
    }

  private:
    std::string Join(const std::string& part) const {
        return where_.empty() ? part : where_ + "." + part;
    }

    const std::filesystem::path& file_;
    const json& value_;
    std::string where_;
};

json ReadJson(const std::filesystem::path& file);

// Replaces the file as a whole: a run that stops half way leaves the old file.
void WriteJson(const std::filesystem::path& file, const json& document);

}  // namespace orbhelm::platform::host
