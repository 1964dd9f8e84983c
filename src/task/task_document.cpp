/*
 * Reads task documents outside the task itself. It strips an XML declaration whose encoding
 * contradicts the UTF-16 text. It answers whether a property is a secret from one table that
 * serves every branch. It also builds a copy of the document fit for tracing: MaskedTaskXml loads
 * the text into a fresh DOM and walks it with ForEachNode, overwriting key and certificate
 * contents and secret values before serializing. Any DOM failure gives no copy rather than a
 * partly masked one.
 */
#include "task/task_document.h"

#include <algorithm>
#include <memory>

#include "common/text.h"
#include "support/xml_helpers.h"

namespace orbhelm {

namespace {

// Only the four XML whitespace characters count.
bool IsXmlBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// The value of the declaration's encoding pseudo-attribute; none without one.
std::optional<std::u16string_view> EncodingOf(std::u16string_view declaration) {
    constexpr std::u16string_view kName = u"encoding";
    // Each occurrence is tried in turn, so one inside another name, as in myencoding="x", is
    // passed over because no blank comes before it.
    for (size_t at = declaration.find(kName); at != std::u16string_view::npos;
         at = declaration.find(kName, at + 1)) {
        if (at == 0 || !IsXmlBlank(declaration[at - 1])) {
            continue;
        }
        size_t p = at + kName.size();
        while (p < declaration.size() && IsXmlBlank(declaration[p])) {
            ++p;
        }
        if (p >= declaration.size() || declaration[p] != u'=') {
            continue;
        }
        ++p;
        while (p < declaration.size() && IsXmlBlank(declaration[p])) {
            ++p;
        }
        if (p >= declaration.size() || (declaration[p] != u'"' && declaration[p] != u'\'')) {
            continue;
        }
        // The value ends at the next quote of the same kind, so encoding='UTF-8' gives UTF-8; an
        // unclosed quote ends the search with none instead of trying later matches.
        size_t end = declaration.find(declaration[p], p + 1);
        if (end == std::u16string_view::npos) {
            return std::nullopt;
        }
        return declaration.substr(p + 1, end - p - 1);
    }
    return std::nullopt;
}

// The one list of secrets, for every branch.
struct Secret {
    std::u16string_view name;  // empty: known by the property it addresses only
    std::u16string_view wmiPropName;
    bool encrypted;  // in set documents
};

// The RSP entries have no name, so only their property name matches them, and IsSecret's empty
// check keeps an empty record name from matching them.
constexpr Secret kSecrets[] = {
    {u"b.GenKey", u"BRCM_ASF_TABLE:GenerationKey", true},
    {u"b.AdminKey", u"BRCM_ASF_TABLE:AdminKey", true},
    {u"b.OperatorKey", u"BRCM_ASF_TABLE:OperatorKey", true},
    {u"dash.AdminPasswd", u"BRCM_DASH:AdminPasswd", true},
    {{}, u"RSPGenerationKey", false},
    {{}, u"RSPAdministratorKey", false},
    {{}, u"RSPOperatorKey", false},
};

bool IsSecret(const Secret& secret, std::u16string_view name, std::u16string_view wmiPropName) {
    return (!secret.name.empty() && EqualsIgnoreCase(name, secret.name)) ||
           EqualsIgnoreCase(wmiPropName, secret.wmiPropName);
}

// Calls `change` for every node the query selects; false when the DOM fails.
template <typename Change>
bool ForEachNode(platform::XmlDomNode& from, std::u16string_view query, Change change) {
    std::unique_ptr<platform::XmlDomNodeList> list;
    int32_t length = 0;
    // A null list or node counts as a DOM failure, and the first change that returns false stops
    // the walk.
    if (hresult::Failed(from.SelectNodes(query, list)) || !list ||
        hresult::Failed(list->GetLength(length))) {
        return false;
    }
    for (int32_t i = 0; i < length; ++i) {
        std::unique_ptr<platform::XmlDomNode> node;
        if (hresult::Failed(list->GetItem(i, node)) || !node || !change(*node)) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::u16string> RemoveForeignXmlDeclaration(std::u16string& text) {
    // A leading byte order mark stays in place, and the declaration is sought right after it.
    size_t start = !text.empty() && text[0] == u'\uFEFF' ? 1 : 0;
    std::u16string_view rest = std::u16string_view(text).substr(start);
    // A blank must follow "<?xml", so a processing instruction such as "<?xml-stylesheet" is not
    // taken for the declaration.
    if (!rest.starts_with(u"<?xml") || rest.size() < 6 || !IsXmlBlank(rest[5])) {
        return std::nullopt;
    }
    size_t end = rest.find(u"?>");
    if (end == std::u16string_view::npos) {
        return std::nullopt;
    }
    std::u16string declaration(rest.substr(0, end + 2));
    std::optional<std::u16string_view> encoding = EncodingOf(declaration);
    // A declaration without an encoding, or naming UTF-16 in any case, stays in the text.
    if (!encoding || EqualsIgnoreCase(*encoding, u"UTF-16")) {
        return std::nullopt;
    }
    // Erasing from start keeps the mark: "<?xml version="1.0" encoding="UTF-8"?><task/>" becomes
    // "<task/>" and the declaration is returned.
    text.erase(start, declaration.size());
    return declaration;
}

bool IsSecretProperty(std::u16string_view name, std::u16string_view wmiPropName) {
    return std::ranges::any_of(
        kSecrets, [&](const Secret& secret) { return IsSecret(secret, name, wmiPropName); });
}

bool IsEncryptedSecret(std::u16string_view name, std::u16string_view wmiPropName) {
    return std::ranges::any_of(kSecrets, [&](const Secret& secret) {
        // The encrypted flag and the match must hold on the same entry.
        return secret.encrypted && IsSecret(secret, name, wmiPropName);
    });
}

std::optional<std::u16string> MaskedTaskXml(std::u16string_view text) {
    std::unique_ptr<platform::XmlDomDocument> document;
    bool loaded = false;
    if (hresult::Failed(CreateXmlDocument(document)) || !document ||
        hresult::Failed(document->LoadXml(text, loaded)) || !loaded) {
        return std::nullopt;
    }
    auto maskText = [](platform::XmlDomNode& node) {
        return hresult::Succeeded(node.SetText(kMaskedSecret));
    };
    auto maskSecretValue = [](platform::XmlDomNode& node) {
        std::optional<std::u16string> name = GetAttributeText(node, u"name");
        std::optional<std::u16string> wmiPropName = GetAttributeText(node, u"wmiPropName");
        // A secret without a value attribute is left alone, so masking adds no attribute that was
        // not there.
        if (!IsSecretProperty(name.value_or(u""), wmiPropName.value_or(u"")) ||
            !GetAttributeText(node, u"value")) {
            return true;
        }
        // Setting the attribute needs the element interface; a node that is not an element fails
        // the masking, and with it the whole copy.
        auto* element = dynamic_cast<platform::XmlDomElement*>(&node);
        return element != nullptr &&
               hresult::Succeeded(element->SetAttribute(u"value", Variant::Bstr(kMaskedSecret)));
    };
    std::u16string xml;
    // Key and certificate contents are masked wherever they appear in the tree, whatever their
    // parents.
    if (!ForEachNode(*document, u"//rsa_file_content", maskText) ||
        !ForEachNode(*document, u"//cert_file_content", maskText) ||
        !ForEachNode(*document, u"//property", maskSecretValue) ||
        hresult::Failed(document->GetXml(xml))) {
        return std::nullopt;
    }
    return xml;
}

}  // namespace orbhelm
