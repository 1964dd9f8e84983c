// Readings of a task document that the run needs before and beside the task itself: the XML
// declaration that names an encoding the UTF-16 text cannot have, the secret properties, and
// the document as it may be traced, its secrets masked.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orbhelm {

// Removes an XML declaration that names an encoding other than UTF-16 (the text is UTF-16
// whatever the declaration says); returns the declaration removed.
std::optional<std::u16string> RemoveForeignXmlDeclaration(std::u16string& text);

// A property whose value is a secret: by its name (b.GenKey, b.AdminKey, b.OperatorKey,
// dash.AdminPasswd) or by the Broadcom property it addresses, ignoring case.
bool IsSecretProperty(std::u16string_view name, std::u16string_view wmiPropName);

inline constexpr char16_t kMaskedSecret[] = u"***";

// The document's XML with the RSA key and certificate contents and the value of every secret
// property replaced by "***"; none when the text does not load.
std::optional<std::u16string> MaskedTaskXml(std::u16string_view text);

}  // namespace orbhelm
