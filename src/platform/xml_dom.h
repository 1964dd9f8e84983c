// The XML DOM as MSXML offers it through COM: documents loaded from text, nodes selected with
// the DOM's default selection language, attributes, node text, the serialised `xml` text, and
// new elements. Results are the HRESULTs MSXML gives: S_FALSE with no object where nothing was
// found. Documents never process a DTD nor resolve an external resource: a document with a
// DOCTYPE is refused as unparsable.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/status.h"
#include "common/variant.h"
#include "platform/guid.h"

namespace orbhelm::platform {

// The version-independent DOMDocument class, and the interface the program asks it for.
inline constexpr Guid kClsidDomDocument = {
    0xF6D90F11, 0x9C73, 0x11D3, {0xB3, 0x2E, 0x00, 0xC0, 0x4F, 0x99, 0x0B, 0xB4}};
inline constexpr Guid kIidXmlDomDocument = {
    0x2933BF81, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr char16_t kXmlDomProgId[] = u"Microsoft.XMLDOM";

// The deepest nesting of elements that a document may have: the document element is at depth
// 1. Deeper documents are refused at load as unparsable by every backend, so that no walk of a
// document, the DOM's own included, goes deeper. MSXML loads documents of this depth.
inline constexpr int kMaxElementDepth = 256;

// Whether an element of the text lies deeper than kMaxElementDepth. A scan of the text alone,
// in one pass, before any parser sees it: exact for well-formed text (comments, CDATA,
// processing instructions and quoted attribute values are passed over); for other text its
// answer does not matter, since the parse refuses it anyway.
bool NestsTooDeep(std::u16string_view text);

namespace xml_result {
// DISP_E_TYPEMISMATCH: a value that cannot be written as text.
inline constexpr HResult kTypeMismatch = static_cast<HResult>(0x80020005);
}  // namespace xml_result

class XmlDomNodeList;
class XmlDomNamedNodeMap;

// IXMLDOMNode. A node keeps its document alive, as a COM reference does.
class XmlDomNode {
public:
    virtual ~XmlDomNode() = default;
    // A list of every match, possibly empty; the query is evaluated from this node.
    [[nodiscard]] virtual HResult SelectNodes(std::u16string_view query,
                                              std::unique_ptr<XmlDomNodeList>& list) = 0;
    // The first match in document order; S_FALSE without one.
    [[nodiscard]] virtual HResult SelectSingleNode(std::u16string_view query,
                                                   std::unique_ptr<XmlDomNode>& node) = 0;
    // The attributes of an element; S_FALSE for nodes that have none (the document).
    [[nodiscard]] virtual HResult GetAttributes(
        std::unique_ptr<XmlDomNamedNodeMap>& attributes) = 0;
    // The text of the node and its descendants; of an attribute, its value.
    virtual HResult GetText(std::u16string& text) = 0;
    // The node serialised, with its descendants.
    [[nodiscard]] virtual HResult GetXml(std::u16string& xml) = 0;
    // Replaces the node's content by the text: an element's children by one text node, an
    // attribute's value.
    [[nodiscard]] virtual HResult SetText(std::u16string_view text) = 0;
    // Appends `child` as the last child; afterwards `child` stands for the appended node.
    [[nodiscard]] virtual HResult AppendChild(XmlDomNode& child) = 0;
};

// IXMLDOMElement.
class XmlDomElement : public virtual XmlDomNode {
public:
    // The value is written as VariantChangeType makes it a string: integers in decimal, a
    // boolean as -1 or 0; null and arrays fail with DISP_E_TYPEMISMATCH.
    [[nodiscard]] virtual HResult SetAttribute(std::u16string_view name, const Variant& value) = 0;
};

// IXMLDOMNodeList.
class XmlDomNodeList {
public:
    virtual ~XmlDomNodeList() = default;
    [[nodiscard]] virtual HResult GetLength(int32_t& length) = 0;
    // S_FALSE and no node for an index outside the list.
    [[nodiscard]] virtual HResult GetItem(int32_t index, std::unique_ptr<XmlDomNode>& node) = 0;
};

// IXMLDOMNamedNodeMap.
class XmlDomNamedNodeMap {
public:
    virtual ~XmlDomNamedNodeMap() = default;
    // The attribute node of that name (names are matched exactly); S_FALSE without one.
    [[nodiscard]] virtual HResult GetNamedItem(std::u16string_view name,
                                               std::unique_ptr<XmlDomNode>& item) = 0;
};

// IXMLDOMDocument.
class XmlDomDocument : public virtual XmlDomNode {
public:
    // Replaces the content with the parsed text (UTF-16; an encoding that a declaration names
    // is not looked at). A text that does not parse leaves the document empty, S_FALSE and
    // `successful` false.
    [[nodiscard]] virtual HResult LoadXml(std::u16string_view text, bool& successful) = 0;
    // S_FALSE without one.
    [[nodiscard]] virtual HResult GetDocumentElement(std::unique_ptr<XmlDomElement>& element) = 0;
    // A new element of this document, not yet in its tree.
    [[nodiscard]] virtual HResult CreateElement(std::u16string_view name,
                                                std::unique_ptr<XmlDomElement>& element) = 0;
};

class XmlDom {
public:
    virtual ~XmlDom() = default;
    // CoCreateInstance of a DOM document class for IXMLDOMDocument.
    [[nodiscard]] virtual HResult CreateDocument(const Guid& clsid, uint32_t context,
                                                 std::unique_ptr<XmlDomDocument>& document) = 0;
    // CLSIDFromProgID.
    [[nodiscard]] virtual HResult ClassFromProgId(std::u16string_view progId, Guid& clsid) = 0;
};

}  // namespace orbhelm::platform
