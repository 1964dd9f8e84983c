#include "support/xml_helpers.h"

#include "platform/com.h"
#include "platform/platform.h"

namespace orbhelm {

HResult CreateXmlDocument(std::unique_ptr<platform::XmlDomDocument>& document) {
    document.reset();
    platform::XmlDom& dom = platform::xmlDom();
    HResult hr =
        dom.CreateDocument(platform::kClsidDomDocument, platform::kClassContextAll, document);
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
    return hr;
}

std::optional<std::u16string> GetAttributeText(platform::XmlDomNode& node,
                                               std::u16string_view name) {
    std::unique_ptr<platform::XmlDomNamedNodeMap> attributes;
    if (hresult::Failed(node.GetAttributes(attributes)) || !attributes) {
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

std::u16string EscapeAttribute(std::u16string_view text) {
    std::u16string escaped;
    escaped.reserve(text.size());
    for (char16_t c : text) {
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
                escaped.push_back(c);
        }
    }
    return escaped;
}

std::u16string EscapeAttributeValue(const Variant& value) {
    return EscapeAttribute(ChangeTypeToText(value).value_or(std::u16string()));
}

}  // namespace orbhelm
