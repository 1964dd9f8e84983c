// The small operations on the XML DOM that several parts of the program share: creating a
// document, reading an attribute's text, testing a text for emptiness, and escaping a value
// for a double-quoted attribute.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/status.h"
#include "common/variant.h"
#include "platform/xml_dom.h"

namespace orbhelm {

// An empty document of the version-independent DOMDocument class, or else of the class of
// "Microsoft.XMLDOM". The status is that of the last attempt; the document stays empty on
// failure.
HResult CreateXmlDocument(std::unique_ptr<platform::XmlDomDocument>& document);

// The text of the node's attribute; none where the node has no such attribute or the DOM
// fails, which callers cannot tell from each other.
std::optional<std::u16string> GetAttributeText(platform::XmlDomNode& node,
                                               std::u16string_view name);

// True for no text and for "": a text of blanks is not empty.
bool IsEmptyText(const std::optional<std::u16string>& text);

// &, <, > and " as the entity references a DOM serialiser writes in a double-quoted attribute;
// a character that XML 1.0 does not allow (controls other than tab, line feed and carriage
// return, U+FFFE, U+FFFF, a surrogate without its other half) as U+FFFD, so that the text
// always reads as XML.
std::u16string EscapeAttribute(std::u16string_view text);

// The value as the DOM writes it into an attribute (ChangeTypeToText), escaped; empty for a
// value the DOM would refuse.
std::u16string EscapeAttributeValue(const Variant& value);

}  // namespace orbhelm
