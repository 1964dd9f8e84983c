/*
 * Small DOM helpers for building and reading documents: creating an XML DOM document, reading an
 * attribute's text, and escaping text for a double-quoted attribute. Failures come back as
 * HRESULTs or empty optionals rather than exceptions, and escaping replaces characters XML 1.0
 * cannot hold instead of failing.
 */
#include "support/xml_helpers.h"

#include "platform/com.h"
#include "platform/platform.h"

namespace orbhelm {

HResult CreateXmlDocument(std::unique_ptr<platform::XmlDomDocument>& document) {
    document.reset();
    platform::XmlDom& dom = platform::xmlDom();
    HResult hr =
        dom.CreateDocument(platform::kClsidDomDocument, platform::kClassContextAll, document);
    // An attempt that succeeds without producing a document also falls through to the ProgID
    // lookup.
    if (hresult::Succeeded(hr) && document) {
        return hr;
    }
    document.reset();
    platform::Guid fallback;
    hr = dom.ClassFromProgId(platform::kXmlDomProgId, fallback);
    if (hresult::Succeeded(hr)) {
        hr = dom.CreateDocument(fallback, platform::kClassContextAll, document);
    }
    if (hresult::Failed(hr)) {
        document.reset();
    }
    // The returned HRESULT is that of the last attempt made.
    return hr;
}

std::optional<std::u16string> GetAttributeText(platform::XmlDomNode& node,
                                               std::u16string_view name) {
    std::unique_ptr<platform::XmlDomNamedNodeMap> attributes;
    if (hresult::Failed(node.GetAttributes(attributes)) || !attributes) {
        // nullopt covers both an absent attribute and one that could not be read; IsEmptyText
        // treats either like an empty value.
        return std::nullopt;
    }
    std::unique_ptr<platform::XmlDomNode> item;
    if (hresult::Failed(attributes->GetNamedItem(name, item)) || !item) {
        return std::nullopt;
    }
    std::u16string text;
    if (hresult::Failed(item->GetText(text))) {
        return std::nullopt;
    }
    return text;
}

bool IsEmptyText(const std::optional<std::u16string>& text) { return !text || text->empty(); }

namespace {

constexpr char16_t kReplacementCharacter = u'\uFFFD';

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Characters of the Basic Multilingual Plane that XML 1.0 allows; surrogates are judged in
// pairs.
bool IsXmlCharacterUnit(char16_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c < 0xD800) ||
           (c >= 0xE000 && c <= 0xFFFD);
}

}  // namespace

std::u16string EscapeAttribute(std::u16string_view text) {
    std::u16string escaped;
    // Reserving the input length is only a lower bound, since entities lengthen the output.
    escaped.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // Only the four characters below become entities; an apostrophe passes through, which is
        // enough inside double quotes.
        switch (c) {
            case u'&':
                escaped += u"&amp;";
                break;
            case u'<':
                escaped += u"&lt;";
                break;
            case u'>':
                escaped += u"&gt;";
                break;
            case u'"':
                escaped += u"&quot;";
                break;
            default:
                // A valid surrogate pair is copied whole; a lone surrogate or a disallowed control
                // character such as 0x01 becomes U+FFFD, while tab, newline and carriage return
                // are kept as they are.
                if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
                    escaped += text.substr(i++, 2);
                } else {
                    escaped.push_back(IsXmlCharacterUnit(c) ? c : kReplacementCharacter);
                }
        }
    }
    return escaped;
}

std::u16string EscapeAttributeValue(const Variant& value) {
    // A value that ChangeTypeToText cannot turn into text is escaped as empty text.
    return EscapeAttribute(ChangeTypeToText(value).value_or(std::u16string()));
}

}  // namespace orbhelm
