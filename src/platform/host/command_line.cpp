/*
 * Imitates Windows command-line rules on UTF-16 text: SplitCommandLine takes the program name
 * without escapes, then splits arguments on blanks and tabs while tracking backslash runs and
 * quoting; QuoteArgument writes what it splits back; ArgumentTextOf skips the program name the
 * same way.
 */
#include "platform/host/command_line.h"

namespace orbhelm::platform::host {

namespace {

bool IsSeparator(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

std::vector<std::u16string> SplitCommandLine(std::u16string_view line,
                                             std::u16string_view programPath) {
    if (line.empty()) {
        return {std::u16string(programPath)};
    }
    std::vector<std::u16string> arguments;
    size_t i = 0;
    // Past the end `at` gives a NUL, so every loop stops there; an embedded NUL also ends the
    // line.
    auto at = [&](size_t k) { return k < line.size() ? line[k] : u'\0'; };

    // The program name: up to the closing quote, or to the first blank; no escapes.
    std::u16string program;
    if (at(i) == u'"') {
        ++i;
        while (at(i) != u'\0' && at(i) != u'"') {
            program.push_back(line[i++]);
        }
        // An unclosed quote makes the rest of the line the program name; a leading blank gives an
        // empty name.
        if (at(i) == u'"') {
            ++i;
        }
    } else {
        while (at(i) != u'\0' && !IsSeparator(at(i))) {
            program.push_back(line[i++]);
        }
    }
    arguments.push_back(std::move(program));
    while (IsSeparator(at(i))) {
        ++i;
    }
    if (at(i) == u'\0') {
        return arguments;
    }

    // The arguments: 2n backslashes and a quote give n backslashes and toggle quoting, 2n+1
    // give n backslashes and a literal quote; inside quotes every third quote of a run is a
    // literal one.
    std::u16string current;
    // Trailing blanks clear `open` so no empty argument is added at the end, while a pair of
    // quotes with nothing between them still yields an empty argument.
    bool open = true;
    size_t backslashes = 0;
    // `quotes` is 1 inside quotes and 0 outside; a closing quote takes it to 2 and a doubled quote
    // inside takes it to 3, and both are then reset.
    unsigned quotes = 0;
    while (at(i) != u'\0') {
        char16_t c = at(i);
        if (IsSeparator(c) && quotes == 0) {
            arguments.push_back(std::move(current));
            current.clear();
            backslashes = 0;
            while (IsSeparator(at(i))) {
                ++i;
            }
            open = at(i) != u'\0';
            continue;
        }
        if (c == u'\\') {
            current.push_back(c);
            ++backslashes;
            ++i;
            continue;
        }
        if (c == u'"') {
            if (backslashes % 2 == 0) {
                // The backslashes already sit in `current`: two and a quote leave one and toggle
                // quoting, while three and a quote leave one and add a literal quote.
                current.resize(current.size() - backslashes / 2);
                ++quotes;
            } else {
                current.resize(current.size() - backslashes / 2 - 1);
                current.push_back(u'"');
            }
            ++i;
            backslashes = 0;
            while (at(i) == u'"') {
                if (++quotes == 3) {
                    current.push_back(u'"');
                    quotes = 0;
                }
                ++i;
            }
            if (quotes == 2) {
                quotes = 0;
            }
            continue;
        }
        current.push_back(c);
        backslashes = 0;
        ++i;
    }
    if (open) {
        arguments.push_back(std::move(current));
    }
    return arguments;
}

std::u16string QuoteArgument(std::u16string_view argument) {
    if (!argument.empty() && argument.find_first_of(u" \t\n\v\"") == std::u16string_view::npos) {
        return std::u16string(argument);
    }
    std::u16string quoted = u"\"";
    size_t backslashes = 0;
    for (char16_t c : argument) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c == u'"') {
            // One backslash and a quote become three backslashes and a quote.
            quoted.append(backslashes * 2 + 1, u'\\');
        } else {
            quoted.append(backslashes, u'\\');
        }
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, u'\\');
    quoted.push_back(u'"');
    return quoted;
}

std::u16string ArgumentTextOf(std::u16string_view line) {
    size_t i = 0;
    // A quoted name ends at the next quote; an unclosed one leaves no argument text.
    if (i < line.size() && line[i] == u'"') {
        i = line.find(u'"', 1);
        i = i == std::u16string_view::npos ? line.size() : i + 1;
    } else {
        while (i < line.size() && !IsSeparator(line[i])) {
            ++i;
        }
    }
    while (i < line.size() && IsSeparator(line[i])) {
        ++i;
    }
    return std::u16string(line.substr(i));
}

}  // namespace orbhelm::platform::host
