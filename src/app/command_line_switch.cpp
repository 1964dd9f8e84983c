/*
 * Splits a command line into up to kMaxSwitches name and value pairs, kept in one process-wide
 * table, and hands out one pair per call. When next is 0, the call first runs Parse: Parse picks
 * out the argument text and copies it into the table, then Scan records each switch as offsets
 * into that copy. Each call then copies the entry at next into the caller's buffers. At the first
 * entry with an empty name, or after the last slot, next returns to 0, so the following call
 * parses the line again.
 */
#include "app/command_line_switch.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace orbhelm {

namespace {

constexpr size_t kCopySize = 4096;  // characters, terminator included

// One switch as offsets into table.text. A switch without a value keeps valueStart and valueLength
// at 0, which reads back as an empty value. An entry with nameLength 0 marks the end of the
// switches.
struct Entry {
    uint32_t nameStart = 0;
    uint32_t nameLength = 0;
    uint32_t valueStart = 0;
    uint32_t valueLength = 0;
};

struct SwitchTable {
    std::array<char16_t, kCopySize> text{};  // the private copy of the argument text
    std::array<Entry, kMaxSwitches> entries{};
    uint16_t next = 0;  // 0: no enumeration under way
};

SwitchTable table;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

bool IsDelimiter(char16_t c) {
    return IsBlank(c) || c == u'/' || c == u'-' || c == u':' || c == u'=';
}

// Trims only the space character, not tabs or line breaks; text made only of spaces gives an empty
// view.
std::u16string_view TrimSpaces(std::u16string_view text) {
    size_t first = text.find_first_not_of(u' ');
    if (first == std::u16string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(u' ') - first + 1);
}

// Where the switches begin: after the closing quote of a quoted program path, or else at the
// first '/' or '-' of the line, which may lie inside an unquoted program path.
std::optional<size_t> ArgumentStart(std::u16string_view line) {
    if (!line.empty() && line[0] == u'"') {
        size_t closing = line.find(u'"', 1);
        // An opening quote without its closing quote leaves no argument text, so Parse reports no
        // arguments.
        if (closing == std::u16string_view::npos) {
            return std::nullopt;
        }
        return closing + 1;
    }
    // An unquoted path such as C:/a/prog.exe /X starts the switches at /a, so the path's pieces
    // become switches of their own: a, prog.exe, then X.
    size_t start = line.find_first_of(u"/-");
    if (start == std::u16string_view::npos) {
        return std::nullopt;
    }
    return start;
}

// Fills the table from the trimmed argument text in table.text; returns 0 or 1639.
Status Scan(size_t length) {
    // Positions at or past length read as NUL, which is neither blank nor '/' nor '-', so every
    // loop stops at the end of the text.
    auto at = [&](size_t p) { return p < length ? table.text[p] : u'\0'; };
    size_t count = 0;
    size_t p = 0;
    // After kMaxSwitches switches the loop ends, and any text left over is ignored without an
    // error.
    while (count < kMaxSwitches) {
        while (IsBlank(at(p))) {
            ++p;
        }
        // Text between switches that starts with neither '/' nor '-', as the b of /a b, is a
        // syntax error.
        if (at(p) != u'/' && at(p) != u'-') {
            return switch_status::kSyntaxError;
        }
        Entry& entry = table.entries[count];
        entry.nameStart = static_cast<uint32_t>(++p);
        while (p < length && !IsDelimiter(at(p))) {
            ++p;
        }
        entry.nameLength = static_cast<uint32_t>(p - entry.nameStart);
        while (IsBlank(at(p))) {
            ++p;
        }
        if (at(p) == u':' || at(p) == u'=') {
            ++p;
            // A ':' or '=' followed by the end or by another delimiter, as in /a= /b, leaves the
            // value empty.
            if (p < length && !IsDelimiter(at(p))) {
                if (at(p) != u'"') {
                    entry.valueStart = static_cast<uint32_t>(p);
                    while (p < length && !IsDelimiter(at(p))) {
                        ++p;
                    }
                    entry.valueLength = static_cast<uint32_t>(p - entry.valueStart);
                } else {
                    entry.valueStart = static_cast<uint32_t>(++p);
                    while (p < length && at(p) != u'"') {
                        ++p;
                    }
                    // A quote that is never closed is a syntax error; the quotes themselves are
                    // not part of the value.
                    if (p >= length) {
                        return switch_status::kSyntaxError;
                    }
                    entry.valueLength = static_cast<uint32_t>(p - entry.valueStart);
                    ++p;
                }
            }
        }
        ++count;
        if (p >= length) {
            break;
        }
    }
    return error::kSuccess;
}

Status Parse(const char16_t* commandLine) {
    table = SwitchTable{};
    std::u16string processLine;
    if (commandLine == nullptr) {
        std::optional<std::u16string> line = platform::process().GetCommandLine();
        if (!line) {
            return switch_status::kNoArguments;
        }
        processLine = std::move(*line);
        commandLine = processLine.c_str();
    }
    std::u16string_view line(commandLine);
    // A line that does not fit the copies is not understood: cut, it could name another mode.
    if (line.size() > kCopySize - 1) {
        return switch_status::kSyntaxError;
    }

    std::optional<size_t> start = ArgumentStart(line);
    // A quoted program path with nothing after it gives no arguments.
    if (!start || *start >= line.size()) {
        return switch_status::kNoArguments;
    }
    std::u16string_view arguments = TrimSpaces(line.substr(*start));
    std::copy(arguments.begin(), arguments.end(), table.text.begin());
    // Argument text made only of spaces succeeds with every entry empty, so the first
    // GetCommandLineSwitch call reports no more switches.
    if (arguments.empty()) {
        return error::kSuccess;
    }
    Status status = Scan(arguments.size());
    if (status != error::kSuccess) {
        table.entries = {};  // a syntax error anywhere voids the whole line
    }
    return status;
}

void CopyCut(std::u16string_view text, char16_t* buffer, uint32_t size) {
    std::fill(buffer, buffer + size, u'\0');
    if (size > 0) {
        std::copy_n(text.begin(), std::min<size_t>(text.size(), size - 1), buffer);
    }
}

}  // namespace

Status GetCommandLineSwitch(const char16_t* commandLine, char16_t* name, uint32_t nameSize,
                            char16_t* value, uint32_t valueSize) {
    if (table.next == 0) {
        if (Status status = Parse(commandLine); status != error::kSuccess) {
            return status;
        }
    }
    if (table.next >= kMaxSwitches) {
        table.next = 0;
        return switch_status::kNoMoreSwitches;
    }
    // A missing buffer leaves next as it was; if next was 0, the following call parses the line
    // again.
    if (name == nullptr || value == nullptr) {
        return switch_status::kMissingBuffer;
    }
    const Entry& entry = table.entries[table.next];
    if (entry.nameLength == 0) {
        table.next = 0;
        return switch_status::kNoMoreSwitches;
    }
    std::u16string_view text(table.text.data(), table.text.size());
    // CopyCut cuts each copy to fit its buffer: MODE in a 3-character buffer becomes MO and a NUL,
    // and a size of 0 writes nothing.
    CopyCut(text.substr(entry.nameStart, entry.nameLength), name, nameSize);
    CopyCut(text.substr(entry.valueStart, entry.valueLength), value, valueSize);
    ++table.next;
    return switch_status::kHandedOut;
}

}  // namespace orbhelm
