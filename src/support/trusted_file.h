// Files whose content the program acts on only when administrators alone control them: the
// file and its folder are no reparse points (a link could lead anywhere), and no account other
// than Administrators and SYSTEM can change either of them.
#pragma once

#include <string>
#include <string_view>

namespace orbhelm {

// Whether a security descriptor (SDDL of its owner and DACL) lets anyone other than
// Administrators and SYSTEM change the object: an owner other than those two (an owner may
// always rewrite the DACL), a missing DACL, or an allow entry that applies to the object
// itself and grants a right to write, append, add or delete children, delete, or change the
// security or the owner. Deny entries are not counted on; what cannot be read counts as open.
bool OthersCanChange(std::u16string_view sddl);

// Checks a file given by its full path, and its folder. False with the reason, for a trace.
bool IsAdministratorsOnlyFile(std::u16string_view path, std::u16string& reason);

}  // namespace orbhelm
