/*
 * Parses the machine folder's JSON files and reads their values, so that every fault names its
 * file and, where it can, the place inside it. ParseJson first tries the quick reader. Only when
 * that refuses the text does it rerun nlohmann's SAX parser through DocumentBuilder, which either
 * builds the document after all or records the first fault and where it occurred. ParseJson turns
 * that fault into a MachineFolderError with a line and column. JsonField pairs a value with
 * references to its file and its whole document; the typed accessors check the value's kind and
 * range and call Fail, which searches the document for the value's place only at that moment.
 * ReadBytesFile uses these accessors to load a byte file named by a JSON object.
 */
#include "platform/host/machine/json_field.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_set>

#include "common/text.h"
#include "platform/host/machine/json_text.h"

namespace orbhelm::platform::host {

namespace {

// Builds the document from the parser's events, appending each member to its object: the
// parser's own builder looks every name up in the object first, which takes quadratic time
// for the ordered objects. Names listed twice are refused instead of overwritten.
class DocumentBuilder {
public:
    using Exception = nlohmann::detail::exception;

    // Writes into `root` directly: the first value that arrives while no container is open becomes
    // the root.
    explicit DocumentBuilder(json& root) : root_(root) {}

    // Add's result is never null, so value events always return true; the parse stops only when
    // key, Open or parse_error returns false.
    bool null() { return Add(nullptr) != nullptr; }
    bool boolean(bool value) { return Add(value) != nullptr; }
    bool number_integer(json::number_integer_t value) { return Add(value) != nullptr; }
    bool number_unsigned(json::number_unsigned_t value) { return Add(value) != nullptr; }
    // The number's original text is dropped, and only the double the parser produced is kept.
    bool number_float(json::number_float_t value, const json::string_t&) {
        return Add(value) != nullptr;
    }
    bool string(json::string_t& value) { return Add(std::move(value)) != nullptr; }
    bool binary(json::binary_t& value) { return Add(std::move(value)) != nullptr; }
    bool start_object(std::size_t) { return Open(json::object()); }
    bool start_array(std::size_t) { return Open(json::array()); }
    bool end_object() { return Close(); }
    bool end_array() { return Close(); }

    // Names are checked only against the innermost open object, so the same name may recur in
    // sibling or nested objects. Example: in {"a":[{"x":1,"x":2}]} the second "x" is met with the
    // frames root, "a" and [0] open, so the fault is that place, then the quoted name and "is
    // listed twice". The name waits in key_ until its value arrives.
    bool key(json::string_t& name) {
        Frame& frame = open_.back();
        if (!frame.names.insert(name).second) {
            fault_ = Place() + Quoted(name) + " is listed twice";
            return false;
        }
        key_ = std::move(name);
        return true;
    }

    // Only this event records a byte position, so faults from key and Open carry none and are
    // reported by their Place alone.
    bool parse_error(std::size_t position, const std::string& lastToken, const Exception& error) {
        position_ = position;
        // The message without its code and position, and with a short excerpt of the token
        // in place of the token, which may be as long as the file.
        std::string message = error.what();
        // Drops the exception's bracketed id through "] ", then a leading "parse error ...: ",
        // which holds the parser's own place; ParseJson adds line and column itself.
        message.erase(0, message.find("] ") == std::string::npos ? 0 : message.find("] ") + 2);
        if (message.starts_with("parse error") && message.find(": ") != std::string::npos) {
            message.erase(0, message.find(": ") + 2);
        }
        // The token appears in the message between single quotes; that copy is replaced by
        // Quoted's form before the whole message goes through Excerpt.
        std::string token = "'" + lastToken + "'";
        if (size_t at = message.find(token); at != std::string::npos) {
            message.replace(at, token.size(), Quoted(lastToken));
        }
        fault_ = Excerpt(message, 4 * kExcerptLimit);
        return false;
    }

    const std::string& fault() const { return fault_; }
    std::optional<size_t> position() const { return position_; }

private:
    // One open container. Its `value` pointer stays valid while the frame is open, because the
    // parent gets no other member or element until this container closes, so the parent's vector
    // does not reallocate under it.
    struct Frame {
        json* value;
        std::string label;  // where it lies in its parent: "name" or [index]
        size_t count = 0;   // members or elements so far
        std::unordered_set<std::string> names;
    };

    // Appends to the innermost open container and returns where the value now lives, which Open
    // records. For an object, the pending key_ is moved in, and the pair goes to the end of the
    // underlying vector without the ordered map's lookup; key() has already refused duplicates.
    json* Add(json value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Frame& parent = open_.back();
        ++parent.count;
        if (parent.value->is_array()) {
            auto& elements = parent.value->get_ref<json::array_t&>();
            elements.push_back(std::move(value));
            return &elements.back();
        }
        auto& members =
            static_cast<json::object_t::Container&>(parent.value->get_ref<json::object_t&>());
        members.emplace_back(std::move(key_), std::move(value));
        return &members.back().second;
    }

    // The check counts open containers, so kMaxJsonDepth containers may nest and one more is
    // refused. The label is taken before Add raises the parent's count, so an array's first
    // element is labelled [0].
    bool Open(json container) {
        if (open_.size() >= kMaxJsonDepth) {
            fault_ = Place() + "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
            return false;
        }
        std::string label;
        if (!open_.empty()) {
            label = open_.back().value->is_array() ? "[" + std::to_string(open_.back().count) + "]"
                                                   : Quoted(key_);
        }
        json* added = Add(std::move(container));
        open_.push_back({added, std::move(label), 0, {}});
        return true;
    }

    // The frame's names go with it, so a later object may use the same names again.
    bool Close() {
        open_.pop_back();
        return true;
    }

    // The place of the innermost open container as JsonField names places, followed by ": ".
    std::string Place() const {
        // The root's frame has an empty label and is skipped, so a fault in the top object has no
        // place prefix at all.
        std::string where;
        for (const Frame& frame : open_) {
            if (!frame.label.empty()) {
                where += where.empty() ? frame.label : "." + frame.label;
            }
        }
        return where.empty() ? "" : Excerpt(where, 2 * kExcerptLimit) + ": ";
    }

    json& root_;
    std::vector<Frame> open_;
    std::string key_;
    std::string fault_;
    std::optional<size_t> position_;
};

// "line 3, column 7" of the byte at `index`, both counted from 1.
std::string LineAndColumn(std::string_view text, size_t index) {
    index = std::min(index, text.size());
    auto before = text.substr(0, index);
    size_t lineStart = before.rfind('\n');
    lineStart = lineStart == std::string_view::npos ? 0 : lineStart + 1;
    return "line " + std::to_string(1 + std::count(before.begin(), before.end(), '\n')) +
           ", column " + std::to_string(index - lineStart + 1);
}

}  // namespace

// The quick reader builds most documents. Only when it refuses does the slower SAX pass run,
// either to build the document after all or to find the fault and its place.
json ParseJson(std::string_view text, const std::filesystem::path& file) {
    if (json document; ReadJsonQuickly(text, kMaxJsonDepth, document)) {
        return document;
    }
    // The parser takes a NUL byte for the end of the text and would ignore what follows.
    if (size_t nul = text.find('\0'); nul != std::string_view::npos) {
        throw MachineFolderError(file, "not valid JSON: a NUL byte at " + LineAndColumn(text, nul));
    }
    // sax_parse returns false as soon as any builder event has returned false, and builder.fault()
    // then holds the reason.
    json document;
    DocumentBuilder builder(document);
    if (!json::sax_parse(text, &builder)) {
        // Faults raised through parse_error carry a byte count. Those from key or Open have none,
        // but they already begin with their Place.
        if (std::optional<size_t> read = builder.position()) {
            // The parser counts the bytes it read, the offending one included.
            throw MachineFolderError(file, "not valid JSON at " +
                                               LineAndColumn(text, *read > 0 ? *read - 1 : 0) +
                                               ": " + builder.fault());
        }
        throw MachineFolderError(file, builder.fault());
    }
    return document;
}

// ASCII bytes map one to one onto UTF-16 units, so all-ASCII text is widened by copying; a single
// byte of 0x80 or more sends the whole text through FromUtf8.
std::u16string WideText(std::string_view utf8) {
    if (std::all_of(utf8.begin(), utf8.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return std::u16string(utf8.begin(), utf8.end());
    }
    return FromUtf8(utf8);
}

// The root field's value is the document itself, so its Where is empty and Fail names only the
// file.
JsonField JsonFile::Root() const { return JsonField(path, document, document); }

JsonFile ReadJsonFile(const FolderFiles& folder, std::string_view name, size_t limit) {
    std::filesystem::path path = folder.PathOf(name);
    return {path, ParseJson(folder.Read(name, limit), path)};
}

// An absent file gives nullopt, but a present file that fails to parse still throws.
std::optional<JsonFile> ReadJsonFileIfPresent(const FolderFiles& folder, std::string_view name,
                                              size_t limit) {
    std::optional<std::string> text = folder.ReadIfPresent(name, limit);
    if (!text) {
        return std::nullopt;
    }
    std::filesystem::path path = folder.PathOf(name);
    return JsonFile{path, ParseJson(*text, path)};
}

void WriteJsonFile(const FolderFiles& folder, std::string_view name, const json& document) {
    // The text is WriteJsonText's form with a final newline, handed to Replace as a whole.
    folder.Replace(name, WriteJsonText(document) + "\n");
}

namespace {

// Appends the places from `from` down to `value` to `parts`; false when it is not below `from`.
bool FindPlace(const json& from, const json* value, std::vector<std::string>& parts) {
    // Searches depth-first by address rather than by value, so equal values at different places
    // are told apart. Each part is undone on a dead end. Example: in {"a":[1,{"b":2}]}, the value
    // 2 yields Quoted("a"), [1], Quoted("b"). The search is linear in the document's size and is
    // paid only when Fail runs.
    if (&from == value) {
        return true;
    }
    if (from.is_object()) {
        for (const auto& [name, member] : from.get_ref<const json::object_t&>()) {
            parts.push_back(Quoted(name));
            if (FindPlace(member, value, parts)) {
                return true;
            }
            parts.pop_back();
        }
    } else if (from.is_array()) {
        const auto& elements = from.get_ref<const json::array_t&>();
        for (size_t i = 0; i < elements.size(); ++i) {
            parts.push_back("[" + std::to_string(i) + "]");
            if (FindPlace(elements[i], value, parts)) {
                return true;
            }
            parts.pop_back();
        }
    }
    return false;
}

}  // namespace

std::string JsonField::Where() const {
    std::vector<std::string> parts;
    // If the value is the root, or is not found, parts stays empty and Fail leaves out the place.
    FindPlace(document_, &value_, parts);
    std::string where;
    for (const std::string& part : parts) {
        where += where.empty() ? part : "." + part;
    }
    return where;
}

void JsonField::Fail(const std::string& fault) const {
    std::string where = Where();
    throw MachineFolderError(file_, where.empty() ? fault : where + ": " + fault);
}

JsonField JsonField::operator[](const char* name) const {
    // A missing member fails at this field's place and quotes the missing name.
    auto found = value_.find(name);
    if (found == value_.end()) {
        Fail(std::string("missing \"") + name + "\"");
    }
    return Member(*found);
}

// json::at checks the index itself and throws nlohmann's out_of_range rather than
// MachineFolderError.
JsonField JsonField::At(size_t index) const { return Member(value_.at(index)); }

const json& JsonField::Object(std::span<const std::string_view> allowed) const {
    if (!value_.is_object()) {
        Fail("expected an object");
    }
    // Each name is searched linearly in `allowed`; the first unknown name in file order is the one
    // reported.
    for (const auto& [name, member] : value_.get_ref<const json::object_t&>()) {
        if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
            Fail("unknown field " + Quoted(name));
        }
    }
    return value_;
}

std::vector<std::pair<std::string_view, JsonField>> JsonField::Entries() const {
    if (!value_.is_object()) {
        Fail("expected an object");
    }
    // The string_views point at names inside the document, which must outlive the entries just as
    // it outlives the fields.
    std::vector<std::pair<std::string_view, JsonField>> entries;
    entries.reserve(value_.size());
    for (const auto& [name, value] : value_.get_ref<const json::object_t&>()) {
        entries.emplace_back(name, Member(value));
    }
    return entries;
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
    return WideText(value_.get_ref<const std::string&>());
}

bool JsonField::Bool() const {
    if (!value_.is_boolean()) {
        Fail("expected true or false");
    }
    return value_.get<bool>();
}

int64_t JsonField::Integer(int64_t minimum, int64_t maximum) const {
    // An unsigned number beyond the signed range lies above every maximum.
    bool fits =
        value_.is_number_integer() &&
        (!value_.is_number_unsigned() ||
         value_.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()));
    int64_t number = fits ? value_.get<int64_t>() : 0;
    if (!fits || number < minimum || number > maximum) {
        Fail("expected an integer from " + std::to_string(minimum) + " to " +
             std::to_string(maximum));
    }
    return number;
}

uint64_t JsonField::Unsigned(uint64_t maximum) const {
    // A negative integer or any double fails. The maximum is inclusive, so Unsigned(bytes.size())
    // accepts the size itself.
    bool fits =
        value_.is_number_unsigned() || (value_.is_number_integer() && value_.get<int64_t>() >= 0);
    uint64_t number = fits ? value_.get<uint64_t>() : 0;
    if (!fits || number > maximum) {
        Fail("expected an integer from 0 to " + std::to_string(maximum));
    }
    return number;
}

std::vector<uint8_t> JsonField::HexBytes() const {
    if (!value_.is_string()) {
        Fail("expected a string");
    }
    const std::string& text = value_.get_ref<const std::string&>();
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    // high holds the pending first digit of a byte, or -1 when none is pending. Only the space
    // counts as a blank, and it may fall anywhere, even between a byte's two digits: "0 1 a0"
    // gives 0x01, 0xA0. An empty string gives no bytes.
    int high = -1;
    for (char c : text) {
        if (c == ' ') {
            continue;
        }
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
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

namespace {

// Longer than any name of a file in a machine folder.
constexpr size_t kMaxFileName = 1024;

}  // namespace

std::vector<uint8_t> ReadBytesFile(const JsonField& field, const FolderFiles& folder) {
    // Object lets "offset" be absent. field["file"] fails when "file" is missing, and a "file"
    // that is not a string becomes an empty name, refused with the same message as a bad name.
    field.Object({"file", "offset"});
    std::string relative = field["file"].value().is_string()
                               ? field["file"].value().get<std::string>()
                               : std::string();
    std::filesystem::path path(relative);
    // An absolute path or any ".." component is refused before anything is read, so the name stays
    // below the folder's root as FolderFiles resolves it.
    if (relative.empty() || relative.size() > kMaxFileName || path.is_absolute() ||
        std::find(path.begin(), path.end(), "..") != path.end()) {
        field["file"].Fail("expected the name of a file inside the machine folder");
    }
    std::string bytes;
    try {
        bytes = folder.Read(relative, kBytesFileLimit);
    } catch (const MachineFolderError& e) {
        // The folder's own read fault is raised again at the place of "file".
        field["file"].Fail(e.what());
    }
    size_t offset = 0;
    if (field.Has("offset")) {
        // The offset may equal the file's size, which yields an empty result.
        offset = static_cast<size_t>(field["offset"].Unsigned(bytes.size()));
    }
    return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(offset), bytes.end());
}

}  // namespace orbhelm::platform::host
