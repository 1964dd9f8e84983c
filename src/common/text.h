// UTF-16 text helpers. Every text of the program is a std::u16string; single-byte texts of
// firmware and vendor records stay std::string until they are widened here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orbhelm {

// Upper-case mapping of the Windows string functions for the letters the program meets:
// ASCII and the Latin-1 supplement.
char16_t ToUpper(char16_t c);
std::u16string ToUpper(std::u16string_view text);

bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b);
bool ContainsIgnoreCase(std::u16string_view text, std::u16string_view part);

// Single-byte text in the ANSI code page of a Western Windows (1252), as MultiByteToWideChar
// with CP_ACP converts it there.
std::u16string WidenAnsi(std::string_view bytes);
// The reverse: none when a character has no byte in that code page (Windows would put a '?'
// in its place).
std::optional<std::string> NarrowAnsi(std::u16string_view text);

// Conversions for the host's own files and terminal. Invalid sequences and lone surrogates
// become U+FFFD.
std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);

// Length up to the first NUL, as the C string functions see a text.
std::u16string_view UpToNul(std::u16string_view text);

// Whether the text is a GUID in braces, {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, with
// hexadecimal digits in any case.
bool IsBracedGuid(std::u16string_view text);

}  // namespace orbhelm
