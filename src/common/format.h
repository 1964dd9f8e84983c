// The program's one formatter: the directives of the Windows wsprintfW (%c %C %d %i %u %x %X
// %s %S and %%, with the flags '-', '#', '0', a width, a precision and the h, l, w and I64
// size prefixes), no floating point. Format strings are the system's own texts, verbatim.
//
// Like wvsprintfW it writes into a buffer of 1024 characters, terminator included, so the
// result is cut at 1023 characters. Arguments are typed: a string directive given a number
// prints "(null)", a number directive given a string prints 0, a missing argument is taken as
// 0 or null, surplus arguments are ignored.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace orbhelm {

inline constexpr size_t kFormatBufferSize = 1024;

class FormatArg {
public:
    enum class Kind { Number, WideText, NarrowText };

    template <std::integral T>
    FormatArg(T value)  // NOLINT(google-explicit-constructor): stands for a C vararg
        : kind_(Kind::Number),
          bits_(std::is_signed_v<T> ? static_cast<uint64_t>(static_cast<int64_t>(value))
                                    : static_cast<uint64_t>(value)) {}
    // A status or other coded enumeration prints as its number, signed as its code is.
    template <typename T>
    requires std::is_enum_v<T> FormatArg(T value)  // NOLINT(google-explicit-constructor)
        : FormatArg(static_cast<std::underlying_type_t<T>>(value)) {}
    FormatArg(const char16_t* text);        // NOLINT: null prints "(null)"
    FormatArg(const std::u16string& text);  // NOLINT
    FormatArg(std::u16string_view text);    // NOLINT
    FormatArg(const char* text);            // NOLINT: single-byte, code page 1252
    FormatArg(const std::string& text);     // NOLINT

    Kind kind() const { return kind_; }
    uint64_t bits() const { return bits_; }
    bool isNull() const { return null_; }
    std::u16string_view wide() const { return wide_; }
    std::string_view narrow() const { return narrow_; }

private:
    Kind kind_;
    uint64_t bits_ = 0;
    bool null_ = false;
    std::u16string_view wide_;
    std::string_view narrow_;
};

// `bufferSize` counts the terminator: the result has at most bufferSize - 1 characters.
std::u16string FormatV(std::u16string_view format, std::span<const FormatArg> args,
                       size_t bufferSize = kFormatBufferSize);

template <typename... Args>
std::u16string Format(std::u16string_view format, const Args&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
    return FormatV(format, std::span<const FormatArg>(list, sizeof...(Args)));
}

// The same into a buffer of another size, for the callers whose buffer is not wvsprintfW's.
template <typename... Args>
std::u16string FormatWithin(size_t bufferSize, std::u16string_view format, const Args&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
    return FormatV(format, std::span<const FormatArg>(list, sizeof...(Args)), bufferSize);
}

}  // namespace orbhelm
