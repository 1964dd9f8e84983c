/*
 * Decides whether the program may act on a file by reading the attributes and the SDDL security
 * descriptors of the file and its folder. IsAdministratorsOnlyFile drives the check, and
 * OthersCanChange parses the owner and the DACL. OthersCanChange splits the DACL into entries that
 * AceOpens weighs one by one, using Rights and HasFlag. Every parse step leans to open: text it
 * cannot read makes the object count as changeable by others, so only a descriptor read through to
 * its end can pass.
 */
#include "support/trusted_file.h"

#include <cstdint>
#include <optional>

#include "common/format.h"
#include "platform/platform.h"

namespace orbhelm {

namespace {

// Rights that let an account change a file or what a folder holds.
constexpr uint32_t kChangeRights = 0x00000002     // write data, add a file
                                   | 0x00000004   // append data, add a folder
                                   | 0x00000040   // delete children
                                   | 0x00010000   // delete
                                   | 0x00040000   // change the DACL
                                   | 0x00080000   // take ownership
                                   | 0x10000000   // generic all
                                   | 0x40000000;  // generic write

struct RightCode {
    char16_t code[3];
    uint32_t mask;
};

// The two-letter right codes an entry may spell, each with the access mask it adds; the masks are
// then tested against kChangeRights.
constexpr RightCode kRightCodes[] = {
    {u"GA", 0x10000000}, {u"GR", 0x80000000}, {u"GW", 0x40000000}, {u"GX", 0x20000000},
    {u"RC", 0x00020000}, {u"SD", 0x00010000}, {u"WD", 0x00040000}, {u"WO", 0x00080000},
    {u"RP", 0x00000010}, {u"WP", 0x00000020}, {u"CC", 0x00000001}, {u"DC", 0x00000002},
    {u"LC", 0x00000004}, {u"SW", 0x00000008}, {u"LO", 0x00000080}, {u"DT", 0x00000040},
    {u"CR", 0x00000100}, {u"FA", 0x001F01FF}, {u"FR", 0x00120089}, {u"FW", 0x00120116},
    {u"FX", 0x001200A0}, {u"KA", 0x000F003F}, {u"KR", 0x00020019}, {u"KW", 0x00020006},
    {u"KX", 0x00020019},
};

bool IsTrusted(std::u16string_view sid) {
    // Both the SDDL aliases and the full SIDs of Administrators and SYSTEM are accepted. The match
    // is exact and case-sensitive.
    return sid == u"BA" || sid == u"SY" || sid == u"S-1-5-32-544" || sid == u"S-1-5-18";
}

std::optional<uint32_t> Rights(std::u16string_view text) {
    uint32_t mask = 0;
    if (text.starts_with(u"0x") || text.starts_with(u"0X")) {
        // The hex form allows 1 to 8 digits after the prefix, so the mask cannot overflow 32 bits;
        // "0x1F01FF" gives 0x001F01FF.
        if (text.size() < 3 || text.size() > 10) {
            return std::nullopt;
        }
        for (char16_t c : text.substr(2)) {
            int digit = c >= u'0' && c <= u'9'   ? c - u'0'
                        : c >= u'a' && c <= u'f' ? c - u'a' + 10
                        : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                                 : -1;
            if (digit < 0) {
                return std::nullopt;
            }
            mask = mask << 4 | static_cast<uint32_t>(digit);
        }
        return mask;
    }
    // Otherwise the text is pairs of codes, and "FAGR" ORs two masks. Empty or odd-length text, or
    // any unknown pair, cannot be read and so counts as open in AceOpens.
    if (text.empty() || text.size() % 2 != 0) {
        return std::nullopt;
    }
    for (size_t i = 0; i < text.size(); i += 2) {
        bool known = false;
        for (const RightCode& right : kRightCodes) {
            if (text.substr(i, 2) == right.code) {
                mask |= right.mask;
                known = true;
            }
        }
        if (!known) {
            return std::nullopt;
        }
    }
    return mask;
}

bool HasFlag(std::u16string_view flags, std::u16string_view flag) {
    // Flags are matched only at even positions: "OIIO" holds IO at position 2, and a pair spanning
    // two flags never matches.
    for (size_t i = 0; i + 1 < flags.size(); i += 2) {
        if (flags.substr(i, 2) == flag) {
            return true;
        }
    }
    return false;
}

// One entry, "type;flags;rights;object;inherited object;account[;condition]": true when it
// lets someone else change the object, or cannot be read.
bool AceOpens(std::u16string_view ace) {
    std::u16string_view fields[6];
    // An entry with fewer than six fields is unreadable and counts as open. A seventh field, the
    // condition, is cut off at the sixth semicolon and not examined.
    for (size_t i = 0; i < 6; ++i) {
        size_t end = ace.find(u';');
        if (end == std::u16string_view::npos && i < 5) {
            return true;
        }
        fields[i] = ace.substr(0, end);
        ace = end == std::u16string_view::npos ? std::u16string_view() : ace.substr(end + 1);
    }
    std::u16string_view type = fields[0];
    // Only allow entries can open the object, so deny and audit entries give false. An
    // inherit-only entry does not apply to the object itself.
    bool allows = type == u"A" || type == u"OA" || type == u"XA" || type == u"ZA";
    if (!allows || HasFlag(fields[1], u"IO")) {
        return false;
    }
    std::optional<uint32_t> rights = Rights(fields[2]);
    // Open when the rights cannot be read, or when they include a change right for an account
    // other than Administrators and SYSTEM. "A;;FA;;;SY" is not open, and "A;;FA;;;WD" is.
    return !rights || ((*rights & kChangeRights) != 0 && !IsTrusted(fields[5]));
}

}  // namespace

bool OthersCanChange(std::u16string_view sddl) {
    if (!sddl.starts_with(u"O:")) {
        return true;
    }
    // The owner runs to the letter before the next colon, which starts the next part. In
    // "O:BAD:..." that colon is at 5, so ownerEnd is 4 and the owner is "BA"; with no later colon
    // the owner runs to the end.
    size_t ownerEnd = sddl.find(u':', 2);
    ownerEnd = ownerEnd == std::u16string_view::npos ? sddl.size() : ownerEnd - 1;
    if (!IsTrusted(sddl.substr(2, ownerEnd - 2))) {
        return true;
    }
    size_t dacl = sddl.find(u"D:", ownerEnd);
    // A descriptor without "D:" has no DACL, which counts as open.
    if (dacl == std::u16string_view::npos) {
        return true;
    }
    size_t position = dacl + 2;
    size_t saclStart = sddl.find(u"S:", position);
    // The entries stop where a SACL follows.
    std::u16string_view entries =
        sddl.substr(position, saclStart == std::u16string_view::npos ? std::u16string_view::npos
                                                                     : saclStart - position);
    size_t first = entries.find(u'(');
    std::u16string_view daclFlags = entries.substr(0, first);
    // DACL flags come before the first parenthesis, and NO_ACCESS_CONTROL marks a null DACL, which
    // grants everything.
    if (daclFlags.find(u"NO_ACCESS_CONTROL") != std::u16string_view::npos) {
        return true;
    }
    // A DACL with no entries grants nothing, so it passes.
    while (first != std::u16string_view::npos) {
        // A condition may hold parentheses of its own.
        int depth = 0;
        size_t end = first;
        for (; end < entries.size(); ++end) {
            depth += entries[end] == u'(' ? 1 : entries[end] == u')' ? -1 : 0;
            if (depth == 0) {
                break;
            }
        }
        // An unclosed parenthesis leaves end at the size, and the descriptor counts as open.
        if (end == entries.size() || AceOpens(entries.substr(first + 1, end - first - 1))) {
            return true;
        }
        first = entries.find(u'(', end);
    }
    return false;
}

bool IsAdministratorsOnlyFile(std::u16string_view path, std::u16string& reason) {
    size_t separator = path.find_last_of(u'\\');
    // Only drive-letter paths with a backslash after the colon pass, such as "C:\a.xml"; UNC and
    // relative paths fail here.
    if (separator == std::u16string_view::npos || separator < 2 || path[1] != u':') {
        reason = Format(u"'%s' is not a full path", path);
        return false;
    }
    // A file in a drive root keeps the backslash of its folder, "C:\". Otherwise the folder is cut
    // before the separator, so "C:\Tools\a.xml" gives "C:\Tools".
    std::u16string folder(path.substr(0, separator == 2 ? 3 : separator));
    // The file is checked before its folder, and the first failure supplies the reason. The
    // reparse check comes before the security read, so a link is refused before its security is
    // read.
    for (std::u16string_view item : {path, std::u16string_view(folder)}) {
        uint32_t attributes = 0;
        std::u16string sddl;
        if (Status status = platform::files().GetFileAttributes(item, attributes);
            status != error::kSuccess) {
            reason = Format(u"'%s' cannot be examined (error %u)", item, status);
            return false;
        }
        if ((attributes & platform::file_attribute::kReparsePoint) != 0) {
            reason = Format(u"'%s' is a reparse point", item);
            return false;
        }
        if (Status status = platform::files().GetSecurity(item, sddl); status != error::kSuccess) {
            reason = Format(u"the security of '%s' cannot be read (error %u)", item, status);
            return false;
        }
        if (OthersCanChange(sddl)) {
            reason = Format(u"'%s' can be changed by accounts other than Administrators and SYSTEM",
                            item);
            return false;
        }
    }
    return true;
}

}  // namespace orbhelm
