/*
 * Reads ini values for the profile calls. A bare file name is resolved under the Windows folder,
 * at most 16 MiB of the file is read, and its bytes are decoded according to the byte order mark.
 * The text is then scanned line by line for the key in the section. String reads cut the result to
 * the caller's buffer size, and integer reads parse the found text with ProfileNumber. A missing
 * or unreadable file, or a planned failure, falls back to the caller's default.
 */
#include "platform/host/host_profile.h"

#include <vector>

#include "common/text.h"

namespace orbhelm::platform::host {

namespace {

// Windows reads no more of an ini file than this.
constexpr size_t kProfileFileLimit = size_t{16} << 20;

// Carriage return counts as blank, so CRLF lines trim the same way as LF lines.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r'; }

std::u16string_view Trimmed(std::u16string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::u16string DecodeText(const std::vector<uint8_t>& bytes) {
    // After FF FE, each pair of bytes is read low byte first; an odd trailing byte is dropped.
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        std::u16string text;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            text.push_back(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));
        }
        return text;
    }
    std::string_view narrow(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (narrow.starts_with("\xEF\xBB\xBF")) {
        return FromUtf8(narrow.substr(3));
    }
    return WidenAnsi(narrow);
}

// A bare name lies in the Windows folder.
std::u16string FullPath(Files& files, std::u16string_view fileName) {
    if (fileName.find_first_of(u"\\/") != std::u16string_view::npos) {
        return std::u16string(fileName);
    }
    std::u16string folder;
    files.GetWindowsDirectory(folder);
    return folder + u"\\" + std::u16string(fileName);
}

std::optional<std::u16string> ReadValue(Files& files, std::u16string_view section,
                                        std::u16string_view key, std::u16string_view fileName) {
    std::vector<uint8_t> bytes;
    uint64_t size = 0;
    if (files.ReadFile(FullPath(files, fileName), kProfileFileLimit, bytes, size) !=
        error::kSuccess) {
        return std::nullopt;
    }
    return FindProfileValue(DecodeText(bytes), section, key);
}

}  // namespace

std::optional<std::u16string> FindProfileValue(std::u16string_view text,
                                               std::u16string_view section,
                                               std::u16string_view key) {
    // Lines before any section header never match, and a header without a closing bracket leaves
    // the scan outside every section until the next valid header.
    bool inSection = false;
    while (!text.empty()) {
        size_t end = text.find(u'\n');
        std::u16string_view line = Trimmed(text.substr(0, end));
        text = end == std::u16string_view::npos ? std::u16string_view() : text.substr(end + 1);
        if (line.empty() || line[0] == u';') {
            continue;
        }
        if (line[0] == u'[') {
            size_t close = line.find(u']');
            inSection = close != std::u16string_view::npos &&
                        EqualsIgnoreCase(Trimmed(line.substr(1, close - 1)), section);
            continue;
        }
        size_t equals = line.find(u'=');
        // The first matching key in a matching section wins, even if the section appears again
        // later.
        if (!inSection || !EqualsIgnoreCase(Trimmed(line.substr(0, equals)), key)) {
            continue;
        }
        // A bare key line with no = counts as present, with an empty value.
        if (equals == std::u16string_view::npos) {
            return std::u16string();
        }
        std::u16string_view value = Trimmed(line.substr(equals + 1));
        // One pair of matching quotes is stripped: "a b" gives a b, while "a b' stays as written.
        if (value.size() > 1 && (value.front() == u'"' || value.front() == u'\'') &&
            value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        return std::u16string(value);
    }
    return std::nullopt;
}

uint32_t ProfileNumber(std::u16string_view value) {
    size_t i = 0;
    while (i < value.size() && value[i] <= u' ') {
        ++i;
    }
    bool negative = false;
    if (i < value.size() && (value[i] == u'+' || value[i] == u'-')) {
        negative = value[i++] == u'-';
    }
    // As RtlUnicodeStringToInteger reads: 0x, 0o and 0b choose another base.
    uint32_t base = 10;
    // Only lowercase prefixes switch base, so 0X1F reads as 0 and 012 reads as twelve.
    if (i + 1 < value.size() && value[i] == u'0') {
        char16_t prefix = value[i + 1];
        base = prefix == u'x' ? 16 : prefix == u'o' ? 8 : prefix == u'b' ? 2 : 10;
        i += base == 10 ? 0 : 2;
    }
    uint32_t number = 0;
    for (; i < value.size(); ++i) {
        char16_t c = value[i];
        // The first character that is not a digit of the base ends the number: 12a gives 12, and
        // 0x1G gives 1.
        uint32_t digit = c >= u'0' && c <= u'9'   ? c - u'0'
                         : c >= u'a' && c <= u'f' ? c - u'a' + 10
                         : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                                  : base;
        if (digit >= base) {
            break;
        }
        number = number * base + digit;
    }
    // A minus sign negates in unsigned arithmetic, so -1 gives 4294967295.
    return negative ? 0u - number : number;
}

uint32_t HostProfile::GetPrivateProfileString(std::u16string_view section, std::u16string_view key,
                                              std::u16string_view defaultValue,
                                              std::u16string& value, uint32_t size,
                                              std::u16string_view fileName) {
    // An ini file that cannot be read gives the default, as a missing one does.
    std::optional<std::u16string> read;
    if (!faults_.Fails("GetPrivateProfileStringW")) {
        read = ReadValue(files_, section, key, fileName);
    }
    std::u16string found = read.value_or(std::u16string(defaultValue));
    // At most size - 1 characters are kept, leaving room for a terminator, and size 0 gives an
    // empty result; size 4 turns hello into hel and returns 3.
    value = found.substr(0, size == 0 ? 0 : size - 1);
    return static_cast<uint32_t>(value.size());
}

uint32_t HostProfile::GetPrivateProfileInt(std::u16string_view section, std::u16string_view key,
                                           int32_t defaultValue, std::u16string_view fileName) {
    std::optional<std::u16string> value;
    if (!faults_.Fails("GetPrivateProfileIntW")) {
        value = ReadValue(files_, section, key, fileName);
    }
    // An empty value also falls back to the default, which is returned as its unsigned bit
    // pattern, e.g. -1 as 4294967295.
    if (!value || value->empty()) {
        return static_cast<uint32_t>(defaultValue);
    }
    return ProfileNumber(*value);
}

}  // namespace orbhelm::platform::host
