/*
 * Gives the program an MSXML-like XML DOM built on pugixml. HostXmlDom::CreateDocument makes a
 * HostDocument. Its LoadXml first screens the UTF-16 text with strict checks, then parses a UTF-8
 * copy in place into a fresh DomTree, then checks the parsed tree's shape and nodes. Every node,
 * element, list and attribute map holds that DomTree by shared_ptr, so nodes taken before a reload
 * still work on the old tree. Elements from CreateElement sit under a hidden holder until
 * AppendChild moves them, and serialisation, text, DocumentElement and queries all skip it. Calls
 * named to the FaultPlan report out of memory before doing anything.
 */
#include "platform/host/host_xml_dom.h"

#include <algorithm>
#include <array>
#include <pugixml.hpp>
#include <string_view>
#include <vector>

#include "common/text.h"

namespace orbhelm::platform::host {

namespace {

constexpr HResult kFail = hresult::kFail;

// The nodes of one document. Elements created for it wait, until they are appended, under a
// holder element that no query, text or serialisation of the document shows: pugixml moves
// nodes only within their document, and moving keeps every handle to them valid. Nodes hold
// the tree shared, so that it lives as long as any of them, as in COM.
constexpr char kHolderName[] = "#unattached";  // no XML name: no document can have one

// The holder's name starts with '#', which IsXmlName refuses, so CreateElement can never make an
// element that this mistakes for the holder.
bool IsHolder(const pugi::xml_node& node) {
    return node.type() == pugi::node_element && std::string_view(node.name()) == kHolderName;
}

struct DomTree {
    explicit DomTree(FaultPlan* plan) : faults(plan) {}

    // A call of the document's that can fail.
    bool Fails(const char* call) const { return faults != nullptr && faults->Fails(call); }

    // Null when the document was made without a plan; Fails then answers false for every call.
    FaultPlan* faults;
    // Declared before `document` so it is destroyed after it: load_buffer_inplace keeps the parsed
    // names and values pointing into this buffer.
    std::string parsedText;  // the UTF-8 text the document was parsed in, in place
    pugi::xml_document document;
    // Null until the first CreateElement on this tree; a freshly loaded tree never has one.
    pugi::xml_node holder;

    // The holder is made lazily as the document's last child, beside the document element.
    // HasDocumentShape runs only at load time, before any holder exists, so it never sees it.
    pugi::xml_node Holder() {
        if (!holder) {
            holder = document.append_child(kHolderName);
        }
        return holder;
    }

    // Walks up from the node to the root. The answer is false for every node while no holder
    // exists.
    bool IsUnattached(pugi::xml_node node) const {
        for (; holder && node; node = node.parent()) {
            if (node == holder) {
                return true;
            }
        }
        return false;
    }
};

// The Char production of XML 1.0. For example 0x1, a lone surrogate 0xD800 and 0xFFFE are refused,
// while 0x10000 is allowed.
bool IsXmlCharacter(uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// A reference after '&': a predefined entity or a character reference to a character XML
// allows, with as many leading zeros as it likes. Every other entity would need a
// declaration, and declarations are refused.
bool IsKnownReference(std::u16string_view text, size_t ampersand) {
    // `ampersand` indexes `text`, so `rest` starts just after the '&'.
    std::u16string_view rest = text.substr(ampersand + 1);
    for (std::u16string_view entity : {u"amp;", u"lt;", u"gt;", u"quot;", u"apos;"}) {
        if (rest.starts_with(entity)) {
            return true;
        }
    }
    if (!rest.starts_with(u"#")) {
        return false;
    }
    // Example "&#x41;": rest is "#x41;", i starts at 2, the digits give 0x41, and the loop stops
    // at ';' with i = 4. Since 4 < 5, 4 > 2 and 0x41 is allowed, the result is true. "&#;" fails
    // on i == firstDigit, and a reference without ';' fails on i == rest.size().
    const bool hex = rest.starts_with(u"#x");
    const uint32_t base = hex ? 16 : 10;
    uint32_t code = 0;
    size_t i = hex ? 2 : 1;
    const size_t firstDigit = i;
    for (; i < rest.size() && rest[i] != u';'; ++i) {
        char16_t c = rest[i];
        uint32_t digit = 0;
        if (c >= u'0' && c <= u'9') {
            digit = c - u'0';
        } else if (hex && c >= u'a' && c <= u'f') {
            digit = c - u'a' + 10;
        } else if (hex && c >= u'A' && c <= u'F') {
            digit = c - u'A' + 10;
        } else {
            return false;
        }
        code = code * base + digit;
        // Stopping at 0x10FFFF keeps the next multiplication far below uint32_t overflow, however
        // many digits follow.
        if (code > 0x10FFFF) {
            return false;
        }
    }
    return i < rest.size() && i > firstDigit && IsXmlCharacter(code);
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The ASCII characters that are no markup and no control character.
constexpr std::array<bool, 0x80> kPlainAscii = [] {
    // Zero-initialised, so the control characters below 0x20 stay non-plain and reach the
    // IsXmlCharacter check.
    std::array<bool, 0x80> plain{};
    for (char16_t c = 0x20; c < 0x80; ++c) {
        plain[c] = c != u'<' && c != u'>' && c != u'&' && c != u'"' && c != u'\'';
    }
    return plain;
}();

// An allowed character that is no markup in any context, of tags and values included.
bool IsPlainCharacter(char16_t c) { return c < 0x80 ? kPlainAscii[c] : c < 0xD800; }

// What MSXML refuses and pugixml would take: any DOCTYPE or other declaration, an undeclared
// entity, '<' in an attribute value, text outside the document element, a character XML
// does not allow (a surrogate without its other half included), "--" inside a comment.
bool PassesStrictChecks(std::u16string_view text) {
    // A single pass over the text. Content is between tags, Tag is inside "<...>", and Value is
    // inside a quoted attribute value. `quote` remembers which quote opened the value, `endTag`
    // marks "</", and `depth` counts open elements so that text outside the document element can
    // be recognised.
    enum class Context { Content, Tag, Value } context = Context::Content;
    char16_t quote = 0;
    bool endTag = false;
    int depth = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // At depth 0 in content the fast skip is not used, because every non-blank character there
        // must be refused one by one.
        if (context != Context::Content || depth > 0) {
            // Nothing to check in a plain character, in every context but the text outside the
            // element.
            while (i < text.size() && IsPlainCharacter(text[i])) {
                ++i;
            }
            if (i == text.size()) {
                break;
            }
        }
        char16_t c = text[i];
        // A surrogate pair is taken as one character. A surrogate without its partner fails
        // IsXmlCharacter below.
        if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            ++i;  // a character beyond the Basic Multilingual Plane: no markup
            continue;
        }
        if (!IsXmlCharacter(c)) {
            return false;
        }
        std::u16string_view rest = text.substr(i);
        if (context == Context::Content) {
            if (c == u'&' && !IsKnownReference(text, i)) {
                return false;
            }
            if (c != u'<') {
                // For example "<a/>x" fails at 'x', because depth is back to 0 after "<a/>".
                if (depth == 0 && c != u' ' && c != u'\t' && c != u'\n' && c != u'\r') {
                    return false;
                }
                continue;
            }
            std::u16string_view closing;
            // Example "<!-- a -->": the first "--" found from i + 4 is at 7, it is followed by
            // '>', and i becomes 9, the '>', which the loop's ++i steps past. "<!-- a -- b -->"
            // fails, because its first "--" is not the closing one.
            if (rest.starts_with(u"<!--")) {
                // The first "--" after the opening must be the closing one.
                size_t dashes = text.find(u"--", i + 4);
                if (dashes == std::u16string_view::npos || text.substr(dashes, 3) != u"-->") {
                    return false;
                }
                i = dashes + 2;
                continue;
            }
            // CDATA sections and processing instructions, the XML declaration included, are
            // skipped whole up to their closing string. Their content is not inspected here.
            if (rest.starts_with(u"<![CDATA[")) {
                closing = u"]]>";
            } else if (rest.starts_with(u"<?")) {
                closing = u"?>";
            } else if (rest.starts_with(u"<!")) {
                return false;
            } else {
                context = Context::Tag;
                endTag = rest.starts_with(u"</");
                continue;
            }
            // Searching from i + 2 keeps "<?>" from counting the opening "?" as part of "?>".
            size_t end = text.find(closing, i + 2);
            if (end == std::u16string_view::npos) {
                return false;
            }
            // Leaves i on the closer's last character so the loop's ++i moves past it. For "<?p?>"
            // at 0, end is 3 and i becomes 4.
            i = end + closing.size() - 1;
        } else if (context == Context::Tag) {
            if (c == u'"' || c == u'\'') {
                quote = c;
                context = Context::Value;
            } else if (c == u'>') {
                context = Context::Content;
                if (endTag) {
                    --depth;
                } else if (text[i - 1] != u'/') {
                    ++depth;
                }
            }
        } else if (c == quote) {
            context = Context::Tag;
        } else if (c == u'<' || (c == u'&' && !IsKnownReference(text, i))) {
            return false;
        }
    }
    return true;
}

// One document element, after an optional declaration, among comments and instructions.
bool HasDocumentShape(const pugi::xml_document& document) {
    // Top-level pcdata, CDATA and any other node type fall to the default case and are refused, as
    // is a declaration that is not the first child.
    int elements = 0;
    for (pugi::xml_node child : document.children()) {
        switch (child.type()) {
            case pugi::node_element:
                ++elements;
                break;
            case pugi::node_declaration:
                if (child != document.first_child()) {
                    return false;
                }
                break;
            case pugi::node_comment:
            case pugi::node_pi:
                break;
            default:
                return false;
        }
    }
    return elements == 1;
}

// Visits `root` and what lies below it in document order, without recursion however deep the
// tree: `enter` before a node's children (false: not into them), `leave` after them.
template <typename Enter, typename Leave>
void Walk(const pugi::xml_node& root, Enter enter, Leave leave) {
    // Iterative depth-first walk. After `leave`, it moves to the next sibling or climbs to the
    // parent until it is back at `root`, so the root's own siblings are never visited.
    pugi::xml_node node = root;
    for (;;) {
        if (enter(node) && node.first_child()) {
            node = node.first_child();
            continue;
        }
        for (;;) {
            leave(node);
            if (node == root) {
                return;
            }
            if (node.next_sibling()) {
                node = node.next_sibling();
                break;
            }
            node = node.parent();
        }
    }
}

// The same walk with nothing to do after a node's children.
template <typename Enter>
void Walk(const pugi::xml_node& root, Enter enter) {
    Walk(root, enter, [](const pugi::xml_node&) {});
}

// `names` is room for the names, reused from element to element.
bool HasDistinctAttributes(const pugi::xml_node& element, std::vector<std::string_view>& names) {
    // The views point into pugixml's names and stay valid only while the element's attributes are
    // not changed.
    names.clear();
    for (pugi::xml_attribute attribute : element.attributes()) {
        names.emplace_back(attribute.name());
    }
    // Lengths first: most names differ in length, and those are not compared byte by byte.
    std::sort(names.begin(), names.end(), [](std::string_view a, std::string_view b) {
        // Sorting puts equal names next to each other, so adjacent_find finds a duplicate. For
        // "id", "x", "id" the order becomes "x", "id", "id".
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return std::adjacent_find(names.begin(), names.end()) == names.end();
}

// VersionNum of XML 1.0: "1." and digits.
bool IsXmlVersion(std::string_view version) {
    // "1.0" and "1.10" pass; "1.", "1.x", "2.0" and an absent version (empty value) fail.
    return version.size() > 2 && version.starts_with("1.") &&
           std::all_of(version.begin() + 2, version.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// What the tree shows that MSXML refuses: an attribute given twice on one element, an XML
// declaration without a version of XML 1.
bool HasValidNodes(const pugi::xml_document& document) {
    // Once `valid` turns false, the && skips further checks and the false returned from enter
    // stops the walk from descending. Siblings are still visited, but they do no work.
    bool valid = true;
    std::vector<std::string_view> names;
    Walk(document, [&](const pugi::xml_node& node) {
        if (node.type() == pugi::node_element) {
            valid = valid && HasDistinctAttributes(node, names);
        } else if (node.type() == pugi::node_declaration) {
            valid = valid && IsXmlVersion(node.attribute("version").value());
        }
        return valid;
    });
    return valid;
}

bool IsNameStart(char16_t c) {
    // Every character from 0x80 up is accepted as a name character, so any non-ASCII name passes.
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u':' ||
           c >= 0x80;
}

// Digits, '-' and '.' are allowed only after the first character. For example "a-1" passes and
// "1a" fails.
bool IsXmlName(std::u16string_view name) {
    if (name.empty() || !IsNameStart(name[0])) {
        return false;
    }
    for (char16_t c : name) {
        if (!IsNameStart(c) && !(c >= u'0' && c <= u'9') && c != u'-' && c != u'.') {
            return false;
        }
    }
    return true;
}

// The entity reference that stands for the character where MSXML writes one: in an attribute
// value for every character that would read back otherwise; none for a plain character.
const char* EntityOf(char c, bool attribute) {
    // '>' is always escaped and '\'' never is. In text, tabs and line breaks stay literal.
    // Example: the attribute value a"b is written as a&quot;b.
    switch (c) {
        case '&':
            return "&amp;";
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        case '"':
            return attribute ? "&quot;" : nullptr;
        case '\t':
            return attribute ? "&#9;" : nullptr;
        case '\n':
            return attribute ? "&#10;" : nullptr;
        case '\r':
            return attribute ? "&#13;" : nullptr;
        default:
            return nullptr;
    }
}

// Whole runs of plain characters at once: values of whole documents pass here.
void AppendEscaped(std::string& xml, std::string_view text, bool attribute) {
    // `plainFrom` marks the start of the run not yet copied, and each entity first flushes that
    // run. For "a<b" as text, "a" is copied, then "&lt;", then the final append copies "b".
    size_t plainFrom = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (const char* entity = EntityOf(text[i], attribute)) {
            xml.append(text, plainFrom, i - plainFrom);
            xml += entity;
            plainFrom = i + 1;
        }
    }
    xml.append(text, plainFrom);
}

void AppendAttributeXml(std::string& xml, const pugi::xml_attribute& attribute) {
    xml += attribute.name();
    xml += "=\"";
    AppendEscaped(xml, attribute.value(), true);
    xml += '"';
}

// An element without children is written as "<a/>". Otherwise enter writes "<a ...>" and leave
// writes "</a>", checking first_child the same way so the two stay paired. The holder and
// everything under it are skipped, and CDATA and comment values are written unescaped.
void Serialise(const pugi::xml_node& root, std::string& xml) {
    auto appendAttributes = [&](const pugi::xml_node& node) {
        for (pugi::xml_attribute attribute : node.attributes()) {
            xml += ' ';
            AppendAttributeXml(xml, attribute);
        }
    };
    auto enter = [&](const pugi::xml_node& node) {
        switch (node.type()) {
            case pugi::node_document:
                return true;
            case pugi::node_element:
                if (IsHolder(node)) {
                    return false;
                }
                xml += '<';
                xml += node.name();
                appendAttributes(node);
                xml += node.first_child() ? ">" : "/>";
                return true;
            case pugi::node_pcdata:
                AppendEscaped(xml, node.value(), false);
                break;
            case pugi::node_cdata:
                xml += "<![CDATA[";
                xml += node.value();
                xml += "]]>";
                break;
            case pugi::node_comment:
                xml += "<!--";
                xml += node.value();
                xml += "-->";
                break;
            case pugi::node_pi:
                xml += "<?";
                xml += node.name();
                if (*node.value() != 0) {
                    xml += ' ';
                    xml += node.value();
                }
                xml += "?>";
                break;
            case pugi::node_declaration:
                xml += "<?";
                xml += node.name();
                appendAttributes(node);
                xml += "?>";
                break;
            default:
                break;
        }
        // Only the document and visible elements are entered; other nodes have no children to
        // write.
        return false;
    };
    auto leave = [&](const pugi::xml_node& node) {
        if (node.type() == pugi::node_element && !IsHolder(node) && node.first_child()) {
            xml += "</";
            xml += node.name();
            xml += '>';
        }
    };
    Walk(root, enter, leave);
}

// Appends pcdata and CDATA in document order. Comments and instructions add nothing, and the
// holder's subtree is not entered.
void CollectText(const pugi::xml_node& root, std::string& text) {
    Walk(root, [&](const pugi::xml_node& node) {
        switch (node.type()) {
            case pugi::node_pcdata:
            case pugi::node_cdata:
                text += node.value();
                return false;
            case pugi::node_document:
                return true;
            case pugi::node_element:
                return !IsHolder(node);
            default:
                return false;
        }
    });
}

// Without preserveWhiteSpace, MSXML trims the text of an element at both ends.
std::string Trimmed(const std::string& text) {
    // Example: "  a b \n" becomes "a b", and a string of blanks only becomes empty.
    const char* blanks = " \t\r\n";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The holder is skipped because, on a document built with CreateElement, it comes before the
// element appended afterwards.
pugi::xml_node DocumentElement(const DomTree& tree) {
    return tree.document.find_child(
        [](pugi::xml_node n) { return n.type() == pugi::node_element && !IsHolder(n); });
}

// Used to refuse appending a node under itself or under one of its own descendants, which would
// make the tree a cycle.
bool IsAncestorOrSelf(const pugi::xml_node& candidate, pugi::xml_node node) {
    for (; node; node = node.parent()) {
        if (node == candidate) {
            return true;
        }
    }
    return false;
}

// Wraps either a node or, when attribute_ is set, an attribute whose owning element is node_.
// Copies share the tree, so wrappers can be made and dropped freely.
class HostNode : public virtual XmlDomNode {
public:
    HostNode(std::shared_ptr<DomTree> tree, pugi::xml_node node,
             pugi::xml_attribute attribute = pugi::xml_attribute())
        : tree_(std::move(tree)), node_(node), attribute_(attribute) {}

    HResult SelectNodes(std::u16string_view query, std::unique_ptr<XmlDomNodeList>& list) override;
    HResult SelectSingleNode(std::u16string_view query, std::unique_ptr<XmlDomNode>& node) override;
    HResult GetAttributes(std::unique_ptr<XmlDomNamedNodeMap>& attributes) override;

    // Element or document text is every text and CDATA descendant joined and then trimmed. For <a>
    // x <b>y</b> </a> the result is "x y". Attributes and other nodes give their own value as it
    // is.
    HResult GetText(std::u16string& text) override {
        if (attribute_) {
            text = FromUtf8(attribute_.value());
        } else if (node_.type() == pugi::node_element || node_.type() == pugi::node_document) {
            std::string collected;
            CollectText(node_, collected);
            text = FromUtf8(Trimmed(collected));
        } else {
            text = FromUtf8(node_.value());
        }
        return hresult::kOk;
    }

    HResult GetXml(std::u16string& xml) override {
        if (tree_->Fails("IXMLDOMNode::get_xml")) {
            return hresult::kOutOfMemory;
        }
        std::string serialised;
        // An attribute is written as name="value", escaped as in an element's tag.
        if (attribute_) {
            AppendAttributeXml(serialised, attribute_);
        } else {
            if (node_.type() == pugi::node_document) {
                // About the size of the text it was parsed from: a whole document is written
                // without growing the string step by step.
                serialised.reserve(tree_->parsedText.size());
            }
            Serialise(node_, serialised);
        }
        xml = FromUtf8(serialised);
        return hresult::kOk;
    }

    // On an element every child is removed, child elements included, and a single text node is
    // added. Empty text adds no node, so the element is then written as "<a/>". Documents,
    // instructions and declarations refuse new text.
    HResult SetText(std::u16string_view text) override {
        if (tree_->Fails("IXMLDOMNode::put_text")) {
            return hresult::kOutOfMemory;
        }
        std::string utf8 = ToUtf8(text);
        if (attribute_) {
            return attribute_.set_value(utf8.c_str()) ? hresult::kOk : kFail;
        }
        if (node_.type() == pugi::node_element) {
            while (node_.first_child()) {
                node_.remove_child(node_.first_child());
            }
            return text.empty() || node_.append_child(pugi::node_pcdata).set_value(utf8.c_str())
                       ? hresult::kOk
                       : kFail;
        }
        if (node_.type() == pugi::node_pcdata || node_.type() == pugi::node_cdata ||
            node_.type() == pugi::node_comment) {
            return node_.set_value(utf8.c_str()) ? hresult::kOk : kFail;
        }
        return kFail;
    }

    // Trees are compared by pointer, so a node taken before a LoadXml belongs to the old tree and
    // is refused. append_move moves the node out of the holder or from its current place, and
    // handles to it stay valid.
    HResult AppendChild(XmlDomNode& child) override {
        if (tree_->Fails("IXMLDOMNode::appendChild")) {
            return hresult::kOutOfMemory;
        }
        auto* appended = dynamic_cast<HostNode*>(&child);
        if (appended == nullptr || appended->tree_ != tree_) {
            return static_cast<HResult>(0x80070057);  // E_INVALIDARG: not of this document
        }
        if (!CanTake(*appended)) {
            return kFail;
        }
        return node_.append_move(appended->node_) ? hresult::kOk : kFail;
    }

protected:
    const std::shared_ptr<DomTree>& tree() const { return tree_; }
    // The matches of the query, evaluated from this node.
    HResult Select(std::u16string_view query, std::unique_ptr<XmlDomNodeList>& list);
    pugi::xml_node node() const { return node_; }

    // Points this wrapper at the new tree's document node. The old tree lives on only while other
    // wrappers hold it.
    void Replace(std::shared_ptr<DomTree> tree) {
        tree_ = std::move(tree);
        node_ = tree_->document;
    }

private:
    // Refuses an attribute as either parent or child, as well as documents, the holder,
    // declarations and any move that would create a cycle.
    bool CanTake(const HostNode& child) const {
        pugi::xml_node_type type = child.node_.type();
        if (attribute_ || child.attribute_ || type == pugi::node_document ||
            IsHolder(child.node_) || type == pugi::node_declaration ||
            IsAncestorOrSelf(child.node_, node_)) {
            return false;
        }
        // Under the document, comments and instructions are taken, text is refused, and an element
        // is taken only while no document element exists.
        if (node_.type() == pugi::node_document) {
            // A second document element, or text beside it, is refused as MSXML refuses it.
            return type != pugi::node_pcdata && type != pugi::node_cdata &&
                   (type != pugi::node_element || !DocumentElement(*tree_));
        }
        // Other node types, such as text and comments, cannot take children.
        return node_.type() == pugi::node_element;
    }

    std::shared_ptr<DomTree> tree_;
    pugi::xml_node node_;
    pugi::xml_attribute attribute_;
};

class HostElement final : public HostNode, public XmlDomElement {
public:
    HostElement(std::shared_ptr<DomTree> tree, pugi::xml_node node)
        : HostNode(std::move(tree), node) {}

    // The fault check comes first, then the name check, then the value conversion. An existing
    // attribute keeps its position and gets the new value; a new one is added last.
    HResult SetAttribute(std::u16string_view name, const Variant& value) override {
        if (tree()->Fails("IXMLDOMElement::setAttribute")) {
            return hresult::kOutOfMemory;
        }
        if (!IsXmlName(name)) {
            return kFail;
        }
        std::optional<std::u16string> text = ChangeTypeToText(value);
        if (!text) {
            return xml_result::kTypeMismatch;
        }
        std::string utf8Name = ToUtf8(name);
        pugi::xml_attribute attribute = node().attribute(utf8Name.c_str());
        if (!attribute) {
            attribute = node().append_attribute(utf8Name.c_str());
        }
        attribute.set_value(ToUtf8(*text).c_str());
        return hresult::kOk;
    }
};

// Attribute matches become attribute wrappers on their owning element, and element matches become
// HostElement so they can be used as XmlDomElement.
std::unique_ptr<XmlDomNode> Wrap(const std::shared_ptr<DomTree>& tree,
                                 const pugi::xpath_node& found) {
    if (found.attribute()) {
        return std::make_unique<HostNode>(tree, found.parent(), found.attribute());
    }
    if (found.node().type() == pugi::node_element) {
        return std::make_unique<HostElement>(tree, found.node());
    }
    return std::make_unique<HostNode>(tree, found.node());
}

// A snapshot of the matches at query time. Each GetItem makes a new wrapper for its item.
class HostNodeList final : public XmlDomNodeList {
public:
    HostNodeList(std::shared_ptr<DomTree> tree, std::vector<pugi::xpath_node> nodes)
        : tree_(std::move(tree)), nodes_(std::move(nodes)) {}

    HResult GetLength(int32_t& length) override {
        length = static_cast<int32_t>(nodes_.size());
        return hresult::kOk;
    }

    HResult GetItem(int32_t index, std::unique_ptr<XmlDomNode>& node) override {
        node.reset();
        // An index outside the list gives kFalse with a null node. SelectSingleNode relies on this
        // when nothing matched.
        if (index < 0 || static_cast<size_t>(index) >= nodes_.size()) {
            return hresult::kFalse;
        }
        node = Wrap(tree_, nodes_[static_cast<size_t>(index)]);
        return hresult::kOk;
    }

private:
    std::shared_ptr<DomTree> tree_;
    std::vector<pugi::xpath_node> nodes_;
};

// The element's attribute of that name. A name of ASCII, as every name the program asks for
// is, is narrowed on the stack: a schema's properties are read attribute by attribute.
pugi::xml_attribute NamedAttribute(const pugi::xml_node& element, std::u16string_view name) {
    // Zero-filled and used only for names shorter than 64, so a terminating zero always follows
    // the name. Names containing a zero or a non-ASCII character take the ToUtf8 path.
    std::array<char, 64> narrowed{};
    if (name.size() < narrowed.size() &&
        std::all_of(name.begin(), name.end(), [](char16_t c) { return c != 0 && c < 0x80; })) {
        std::transform(name.begin(), name.end(), narrowed.begin(),
                       [](char16_t c) { return static_cast<char>(c); });
        return element.attribute(narrowed.data());
    }
    return element.attribute(ToUtf8(name).c_str());
}

class HostAttributeMap final : public XmlDomNamedNodeMap {
public:
    HostAttributeMap(std::shared_ptr<DomTree> tree, pugi::xml_node element)
        : tree_(std::move(tree)), element_(element) {}

    // A missing attribute gives kFalse and a null item.
    HResult GetNamedItem(std::u16string_view name, std::unique_ptr<XmlDomNode>& item) override {
        item.reset();
        pugi::xml_attribute attribute = NamedAttribute(element_, name);
        if (!attribute) {
            return hresult::kFalse;
        }
        item = std::make_unique<HostNode>(tree_, element_, attribute);
        return hresult::kOk;
    }

private:
    std::shared_ptr<DomTree> tree_;
    pugi::xml_node element_;
};

HResult HostNode::SelectNodes(std::u16string_view query, std::unique_ptr<XmlDomNodeList>& list) {
    if (tree_->Fails("IXMLDOMNode::selectNodes")) {
        return hresult::kOutOfMemory;
    }
    return Select(query, list);
}

HResult HostNode::Select(std::u16string_view query, std::unique_ptr<XmlDomNodeList>& list) {
    // When this wrapper is an attribute, the query is evaluated with the attribute as its context
    // node.
    pugi::xpath_node context =
        attribute_ ? pugi::xpath_node(attribute_, node_) : pugi::xpath_node(node_);
    try {
        pugi::xpath_query compiled(ToUtf8(query).c_str());
        pugi::xpath_node_set found = compiled.evaluate_node_set(context);
        // Sorted so that results come in document order and the first match is the earliest.
        found.sort();
        // Elements not yet appended are found only from among themselves.
        std::vector<pugi::xpath_node> nodes;
        // From an attached node, a query such as "//x" can still reach the holder, because the
        // holder is a child of the document; its nodes are dropped here. From an unattached node,
        // every match is kept.
        bool fromUnattached = tree_->IsUnattached(node_);
        for (const pugi::xpath_node& node : found) {
            pugi::xml_node owner = node.attribute() ? node.parent() : node.node();
            if (fromUnattached || !tree_->IsUnattached(owner)) {
                nodes.push_back(node);
            }
        }
        list = std::make_unique<HostNodeList>(tree_, std::move(nodes));
    } catch (const pugi::xpath_exception&) {
        return kFail;
    }
    return hresult::kOk;
}

HResult HostNode::SelectSingleNode(std::u16string_view query, std::unique_ptr<XmlDomNode>& node) {
    if (tree_->Fails("IXMLDOMNode::selectSingleNode")) {
        return hresult::kOutOfMemory;
    }
    node.reset();
    std::unique_ptr<XmlDomNodeList> list;
    if (HResult hr = Select(query, list); hresult::Failed(hr)) {
        return hr;
    }
    // The first match in document order, or kFalse with a null node when nothing matched.
    return list->GetItem(0, node);
}

HResult HostNode::GetAttributes(std::unique_ptr<XmlDomNamedNodeMap>& attributes) {
    attributes.reset();
    // Attributes and non-element nodes have no attribute map and answer kFalse.
    if (attribute_ || node_.type() != pugi::node_element) {
        return hresult::kFalse;
    }
    attributes = std::make_unique<HostAttributeMap>(tree_, node_);
    return hresult::kOk;
}

class HostDocument final : public HostNode, public XmlDomDocument {
public:
    // The tree is made inside the base's argument list, so the base starts on a null node and
    // Replace then points it at that tree's document node.
    explicit HostDocument(FaultPlan* faults)
        : HostNode(std::make_shared<DomTree>(faults), pugi::xml_node()) {
        Replace(tree());
    }

    // Each load builds a new tree. On any failure the document is left empty, so the previous
    // content is gone whether or not the load succeeds.
    HResult LoadXml(std::u16string_view text, bool& successful) override {
        if (tree()->Fails("IXMLDOMDocument::loadXML")) {
            return hresult::kOutOfMemory;
        }
        // Nodes of the previous content keep it alive, as they do in MSXML.
        auto loaded = std::make_shared<DomTree>(tree()->faults);
        // Without parse_ws_pcdata, pugixml drops text nodes that hold only whitespace.
        // parse_wconv_attribute turns tabs and line breaks in attribute values into spaces.
        unsigned options = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_wconv_attribute |
                           pugi::parse_eol | pugi::parse_comments | pugi::parse_pi |
                           pugi::parse_declaration;
        // The cheap checks on the UTF-16 text run first, so refused text is never converted or
        // parsed.
        successful = !NestsTooDeep(text) && PassesStrictChecks(text);
        if (successful) {
            // Parsed in place: a document's text is not held twice.
            loaded->parsedText = ToUtf8(text);
            successful = loaded->document.load_buffer_inplace(loaded->parsedText.data(),
                                                              loaded->parsedText.size(), options,
                                                              pugi::encoding_utf8) &&
                         HasDocumentShape(loaded->document) && HasValidNodes(loaded->document);
        }
        if (!successful) {
            loaded = std::make_shared<DomTree>(tree()->faults);
        }
        Replace(std::move(loaded));
        return successful ? hresult::kOk : hresult::kFalse;
    }

    // On an empty document, after a failed load for example, the result is kFalse with a null
    // element.
    HResult GetDocumentElement(std::unique_ptr<XmlDomElement>& element) override {
        element.reset();
        pugi::xml_node found = DocumentElement(*tree());
        if (!found) {
            return hresult::kFalse;
        }
        element = std::make_unique<HostElement>(tree(), found);
        return hresult::kOk;
    }

    HResult CreateElement(std::u16string_view name,
                          std::unique_ptr<XmlDomElement>& element) override {
        if (tree()->Fails("IXMLDOMDocument::createElement")) {
            return hresult::kOutOfMemory;
        }
        element.reset();
        if (!IsXmlName(name)) {
            return kFail;
        }
        // The new element is created empty under the holder of the current tree. A later LoadXml
        // leaves it in the old tree, where AppendChild will refuse it.
        pugi::xml_node created = tree()->Holder().append_child(ToUtf8(name).c_str());
        element = std::make_unique<HostElement>(tree(), created);
        return hresult::kOk;
    }
};

}  // namespace

// The context argument is ignored. Each document gets its own tree and shares only the fault plan.
HResult HostXmlDom::CreateDocument(const Guid& clsid, uint32_t,
                                   std::unique_ptr<XmlDomDocument>& document) {
    if (faults_ != nullptr && faults_->Fails("CoCreateInstance")) {
        return hresult::kOutOfMemory;
    }
    if (clsid != kClsidDomDocument && clsid != kClsidXmlDom) {
        return hresult::kClassNotRegistered;
    }
    document = std::make_unique<HostDocument>(faults_);
    return hresult::kOk;
}

// The ProgID is compared without regard to case, and only kXmlDomProgId maps to a class.
HResult HostXmlDom::ClassFromProgId(std::u16string_view progId, Guid& clsid) {
    constexpr HResult kClassString = static_cast<HResult>(0x800401F3);  // CO_E_CLASSSTRING
    // A damaged registration answers as a missing one.
    if ((faults_ != nullptr && faults_->Fails("CLSIDFromProgID")) ||
        !EqualsIgnoreCase(progId, kXmlDomProgId)) {
        return kClassString;
    }
    clsid = kClsidXmlDom;
    return hresult::kOk;
}

}  // namespace orbhelm::platform::host
