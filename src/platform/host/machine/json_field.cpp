#include "platform/host/machine/json_field.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>

#include "common/text.h"
#include "platform/host/machine/machine_folder.h"

namespace orbhelm::platform::host {

json ReadJson(const std::filesystem::path& file) {
    std::ifstream stream(file);
    if (!stream) {
        throw MachineFolderError(file, "cannot be opened");
    }
    try {
        return json::parse(stream);
    } catch (const json::parse_error& e) {
        throw MachineFolderError(file, std::string("not valid JSON: ") + e.what());
    }
}

void WriteJson(const std::filesystem::path& file, const json& document) {
    std::filesystem::path temporary = file;
    temporary += ".new";
    {
        std::ofstream stream(temporary, std::ios::trunc);
        stream << document.dump(2) << '\n';
        if (!stream) {
            throw MachineFolderError(file, "cannot be written");
        }
    }
    std::filesystem::rename(temporary, file);
}

std::vector<uint8_t> ReadBytesFile(const JsonField& field) {
    field.Object({"file", "offset"});
    std::filesystem::path relative(field["file"].value().is_string()
                                       ? field["file"].value().get<std::string>()
                                       : std::string());
    if (relative.empty() || relative.is_absolute() ||
        std::find(relative.begin(), relative.end(), "..") != relative.end()) {
        field["file"].Fail("expected the name of a file inside the machine folder");
    }
    std::ifstream stream(field.file().parent_path() / relative, std::ios::binary);
    if (!stream) {
        field["file"].Fail("cannot open \"" + relative.string() + "\"");
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(stream)),
                               std::istreambuf_iterator<char>());
    size_t offset = 0;
    if (field.Has("offset")) {
        offset =
            static_cast<size_t>(field["offset"].Integer(0, static_cast<int64_t>(bytes.size())));
    }
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    return bytes;
}

void JsonField::Fail(const std::string& fault) const {
    throw MachineFolderError(file_, where_.empty() ? fault : where_ + ": " + fault);
}

JsonField JsonField::operator[](const char* name) const {
    if (!value_.contains(name)) {
        Fail(std::string("missing \"") + name + "\"");
    }
    return Member(name);
}

JsonField JsonField::Member(const std::string& name) const {
    return JsonField(file_, value_.at(name), Join("\"" + name + "\""));
}

JsonField JsonField::At(size_t index) const {
    return JsonField(file_, value_.at(index), Join("[" + std::to_string(index) + "]"));
}

const json& JsonField::Object(const std::set<std::string>& allowed) const {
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

const json& JsonField::Map() const {
    if (!value_.is_object()) {
        Fail("expected an object");
    }
    return value_;
}

const json& JsonField::Array() const {
    if (!value_.is_array()) {
        Fail("expected an array");
    }
    return value_;
}

std::u16string JsonField::Text() const {
    if (!value_.is_string()) {
        Fail("expected a string");
    }
    return FromUtf8(value_.get<std::string>());
}

bool JsonField::Bool() const {
    if (!value_.is_boolean()) {
        Fail("expected true or false");
    }
    return value_.get<bool>();
}

int64_t JsonField::Integer(int64_t minimum, int64_t maximum) const {
    if (!value_.is_number_integer()) {
        Fail("expected an integer");
    }
    int64_t number = value_.is_number_unsigned()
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

std::vector<uint8_t> JsonField::HexBytes() const {
    std::u16string text = Text();
    std::vector<uint8_t> bytes;
    int high = -1;
    for (char16_t c : text) {
        if (c == u' ') {
            continue;
        }
        int digit = c >= u'0' && c <= u'9'   ? c - u'0'
                    : c >= u'a' && c <= u'f' ? c - u'a' + 10
                    : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                             : -1;
        if (digit < 0) {
            Fail("expected hexadecimal bytes such as \"01 a0 ff\"");
        }
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<uint8_t>(high << 4 | digit));
            high = -1;
        }
    }
    if (high >= 0) {
        Fail("odd number of hexadecimal digits");
    }
    return bytes;
}

std::string JsonField::Join(const std::string& part) const {
    return where_.empty() ? part : where_ + "." + part;
}

}  // namespace orbhelm::platform::host
