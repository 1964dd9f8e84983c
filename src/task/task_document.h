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

// A property whose value is a secret, ignoring case: by its name (b.GenKey, b.AdminKey,
// b.OperatorKey, dash.AdminPasswd) or by the property it addresses (the Broadcom keys and the
// DASH password, the Intel provider's RSPGenerationKey, RSPAdministratorKey and
// RSPOperatorKey). A secret is never traced, reported or put in a status row in clear, and
// never written empty, cut or unconverted.
[[nodiscard]] bool IsSecretProperty(std::u16string_view name, std::u16string_view wmiPropName);
// A secret that set documents carry as a cipher text of the task encryption: the Broadcom keys
// and the DASH password. The RSP keys come as the Intel provider takes them.
[[nodiscard]] bool IsEncryptedSecret(std::u16string_view name, std::u16string_view wmiPropName);

inline constexpr char16_t kMaskedSecret[] = u"***";

// The document's XML with the RSA key and certificate contents and the value of every secret
// property replaced by "***"; none when the text does not load.
[[nodiscard]] std::optional<std::u16string> MaskedTaskXml(std::u16string_view text);

}  // namespace orbhelm
