// One table of XML DOM cases, checked through the program's XML helpers over whichever DOM is
// installed: the host tests run it on pugixml, the Windows tests on MSXML under Wine, and both
// must give these answers. Serialised texts are compared without the line breaks and tabs that
// Wine puts between elements.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "common/variant.h"
#include "support/value_conversion.h"
#include "support/xml_helpers.h"

namespace orbhelm::test {

// Shared by the selection, attribute and text checks. The taskSet name holds an escaped ampersand
// that reads back as "Set ASF & more", and the b.AdminKey value holds every escaped XML character.
// One identifier has a non-ASCII attribute name and value. A second property list sits under
// taskGet, so "taskSet/schema/property" finds 3 properties, and the taskGet one needs its own
// path.
inline constexpr char16_t kTaskDocument[] =
    u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
    u"<taskSet name=\"Set ASF &amp; more\" taskGuid=\"{T}\" instanceGuid=\"\">\n"
    u"  <schema>\n"
    u"    <property name=\"i.Enable\" adapter=\"intel\" value=\"True\" trimValue=\"FALSE\">\n"
    u"      <value enum=\"0\" qualifier=\"Off\"/><value enum=\"1\" qualifier=\"On\"/>\n"
    u"    </property>\n"
    u"    <property name=\"b.AdminKey\" adapter=\"brcm\" value=\"a&lt;b&quot;c'&gt;\"/>\n"
    u"    <property name=\"i.Level\" adapter=\"intel\">\n"
    u"      <identifiers><identifier wmiPropName=\"Name\" r\u00f4le=\"cl\u00e9\"/></identifiers>\n"
    u"    </property>\n"
    u"  </schema>\n"
    u"  <taskGet><schema><property name=\"i.Enable\" adapter=\"intel\"/></schema></taskGet>\n"
    u"  <conversion><unit baseUnit=\"B\" name=\"KB\" toBaseUnit=\"1024\"/></conversion>\n"
    u"</taskSet>";

// The rsa_file_content text starts and ends with a line break and indentation. CheckXmlTexts
// expects GetText to trim those ends but keep the break between its two lines.
inline constexpr char16_t kDashDocument[] =
    u"<root><agentXml><taskDashSet name=\"d\">"
    u"<rsa_file_content length=\"8\">\n  QUJD\n  REVG\n</rsa_file_content></taskDashSet>"
    u"<taskGet><schema><property adapter=\"brcm\"/><property adapter=\"intel\"/></schema>"
    u"</taskGet></agentXml></root>";

// One query run from the document node. count is the list length it must give, and count > 0 also
// decides whether SelectSingleNode must answer kOk with a node or kFalse with none.
struct XmlSelectionCase {
    const char16_t* document;
    const char16_t* query;  // from the document node
    // 0 means a valid query that matches nothing, kept apart from the -1 that SelectionCount
    // returns when a step fails.
    int32_t count;
};

// Built once, on first call. A plain path starts at the document's children, so "taskGet" finds 0
// even though the document holds one deeper down, while a "//" path searches the whole document.
inline const std::vector<XmlSelectionCase>& XmlSelectionCases() {
    static const std::vector<XmlSelectionCase> cases = {
        {kTaskDocument, u"taskSet", 1},
        {kTaskDocument, u"taskGet", 0},
        {kTaskDocument, u"taskSet/schema/property", 3},
        {kTaskDocument, u"taskSet/schema/property[@adapter='intel']", 2},
        {kTaskDocument, u"taskSet/schema/property[@adapter='brcm']", 1},
        {kTaskDocument, u"taskSet/taskGet/schema/property[@adapter='intel']", 1},
        {kTaskDocument, u"taskSet/conversion/unit", 1},
        {kTaskDocument, u"taskSet/taskGet/conversion/unit", 0},
        {kTaskDocument, u"//agentXml/taskDashSet", 0},
        {kDashDocument, u"//agentXml/taskDashSet", 1},
        {kDashDocument, u"//agentXml/taskGet/schema/property[@adapter='brcm']", 1},
        {kDashDocument, u"//agentXml/taskDashSet/rsa_file_content", 1},
        {kDashDocument, u"//agentXml/taskDashSet/cert_file_content", 0},
        {kDashDocument, u"taskSet", 0},
    };
    return cases;
}

// The query must select a node of kTaskDocument, since CheckXmlAttributes expects kOk for it.
struct XmlAttributeCase {
    const char16_t* query;  // a single node of kTaskDocument
    const char16_t* attribute;
    // nullopt means the attribute is absent, kept apart from a present empty value such as
    // instanceGuid's.
    std::optional<std::u16string> text;
};

// A query matching several nodes yields the first in document order: only the first property has
// trimValue, and its first value child has qualifier "Off". Prefixes, extensions, the empty name
// and any change of letter case, even in a non-ASCII letter, give nullopt.
inline const std::vector<XmlAttributeCase>& XmlAttributeCases() {
    static const std::vector<XmlAttributeCase> cases = {
        {u"taskSet", u"name", u"Set ASF & more"},
        {u"taskSet", u"taskGuid", u"{T}"},
        {u"taskSet", u"instanceGuid", u""},
        {u"taskSet", u"missing", std::nullopt},
        {u"taskSet", u"NAME", std::nullopt},  // names are matched exactly
        {u"taskSet", u"nam", std::nullopt},
        {u"taskSet", u"names", std::nullopt},
        {u"taskSet", u"", std::nullopt},
        {u"taskSet/schema/property", u"trimValue", u"FALSE"},
        {u"taskSet/schema/property[@adapter='brcm']", u"value", u"a<b\"c'>"},
        {u"taskSet/schema/property/value", u"qualifier", u"Off"},
        {u"taskSet/schema/property/identifiers/identifier", u"wmiPropName", u"Name"},
        {u"taskSet/schema/property/identifiers/identifier", u"r\u00f4le", u"cl\u00e9"},
        {u"taskSet/schema/property/identifiers/identifier", u"r\u00d4le", std::nullopt},
    };
    return cases;
}

// Elements nested `depth` deep, the document element included, with `innermost` inside the
// deepest one.
inline std::u16string NestedDocument(int depth, std::u16string_view innermost = u"") {
    std::u16string text;
    // Example: depth 3 with innermost u"x" gives "<e><e><e>x</e></e></e>"; depth 0 gives innermost
    // unchanged.
    for (int i = 0; i < depth; ++i) {
        text += u"<e>";
    }
    text += innermost;
    for (int i = 0; i < depth; ++i) {
        text += u"</e>";
    }
    return text;
}

// The whole-document parse: refused texts leave the document empty.
struct XmlParseCase {
    std::u16string text;
    // Whether LoadXml must accept the text (kOk, flag true) or refuse it (kFalse, flag false).
    bool parses;
};

// Refused: any DOCTYPE, even one without entities; an undeclared entity; a raw '<' in an
// attribute; two roots, an unclosed element, empty or plain text; one attribute twice on the same
// element, though the same name on another element is fine; "--" inside a comment; version 2.0; a
// lone surrogate, while a proper pair parses; and a reference to character 0, though long runs of
// leading zeros are accepted.
inline const std::vector<XmlParseCase>& XmlParseCases() {
    // The depth cases pin platform::kMaxElementDepth as counting every open element: exactly that
    // depth parses, one more or 100000 fails, and a child inside the deepest fails. Markup inside
    // an attribute value, comment, CDATA or processing instruction opens no element, so "<b
    // x='/>'/>" at kMaxElementDepth - 1 still closes b at the limit, while "<b x='>'><c/></b>"
    // puts c one level over it.
    static const std::vector<XmlParseCase> cases = {
        {kTaskDocument, true},
        {u"<a/><!-- after -->", true},
        {u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\u00e9</a>", true},
        {u"<!DOCTYPE a [<!ENTITY x \"y\">]><a>&x;</a>", false},
        {u"<!DOCTYPE a SYSTEM \"file:///etc/hostname\"><a/>", false},
        {u"<!DOCTYPE a><a/>", false},
        {u"<a>&undeclared;</a>", false},
        {u"<a b='<'/>", false},
        {u"<a/><b/>", false},
        {u"<a>", false},
        {u"", false},
        {u"text", false},
        {u"<a b='1' b='2'/>", false},
        {u"<a b='1' c='2'><d b='1'/></a>", true},
        {u"<a><!-- x -- y --></a>", false},
        {u"<a><!-- x - y --></a>", true},
        {u"<a><!-- x ---></a>", false},
        {u"<?xml version=\"2.0\"?><a/>", false},
        {u"<a>\xD800</a>", false},
        {u"<a>\xD800x</a>", false},
        {u"<a b='\xDC00'/>", false},
        {u"<a>\xD83D\xDE00</a>", true},
        {u"<a b='&#000000065;'>&#x00000000041;&#0;</a>", false},
        {u"<a b='&#000000065;'>&#x00000000041;</a>", true},
        {NestedDocument(platform::kMaxElementDepth), true},
        {NestedDocument(platform::kMaxElementDepth + 1), false},
        {NestedDocument(100000), false},
        {NestedDocument(platform::kMaxElementDepth, u"<b/>"), false},
        {NestedDocument(platform::kMaxElementDepth - 1, u"<b x='/>'/>"), true},
        {NestedDocument(platform::kMaxElementDepth - 1, u"<b x='>'><c/></b>"), false},
        {NestedDocument(platform::kMaxElementDepth, u"<!--<b>--><![CDATA[<c>]]><?d <e>?>"), true},
    };
    return cases;
}

// Attribute values as the DOM writes them into an attribute (the serialised attribute node).
struct XmlAttributeValueCase {
    Variant value;
    std::optional<std::u16string> xml;  // none: the DOM refuses the value
};

inline const std::vector<XmlAttributeValueCase>& XmlAttributeValueCases() {
    // True is written as "-1" and false as "0". An empty Variant gives an empty value, but Null
    // and an array are refused. Of the quotes only the double one is escaped, and '>' is escaped
    // along with '<' and '&'.
    static const std::vector<XmlAttributeValueCase> cases = {
        {Variant::Bstr(u"a<b&\"c'>"), u"v=\"a&lt;b&amp;&quot;c'&gt;\""},
        {Variant::Bstr(u"plain"), u"v=\"plain\""},
        {Variant::Bstr(u""), u"v=\"\""},
        {Variant::Bool(true), u"v=\"-1\""},
        {Variant::Bool(false), u"v=\"0\""},
        {Variant::I4(-5), u"v=\"-5\""},
        {Variant::I2(-3), u"v=\"-3\""},
        {Variant::Ui1(200), u"v=\"200\""},
        {Variant::Integer(vt::kUi4, 4000000000), u"v=\"4000000000\""},
        {Variant::Integer(vt::kInt, 22), u"v=\"22\""},
        {Variant(), u"v=\"\""},
        {Variant::Null(), std::nullopt},
        {Variant::Array(vt::kI4, {Variant::I4(1)}), std::nullopt},
    };
    return cases;
}

// Without the line breaks and tabs between elements that Wine adds to serialised text.
inline std::u16string WithoutLayout(std::u16string_view xml) {
    std::u16string compact;
    for (size_t i = 0; i < xml.size(); ++i) {
        // A run of \r, \n and \t is dropped only when it starts the text or follows '>', and runs
        // up to '<' or to the end. So "<a>\n\t<b/>" becomes "<a><b/>", but "<a>x\n</a>" and "<a>\n
        // y</a>" stay as they are.
        bool layout = xml[i] == u'\r' || xml[i] == u'\n' || xml[i] == u'\t';
        if (layout && (compact.empty() || compact.back() == u'>')) {
            size_t next = xml.find_first_not_of(u"\r\n\t", i);
            if (next == std::u16string_view::npos || xml[next] == u'<') {
                // i is set one before the '<' so the loop's ++i lands on it. At the end of the
                // text it becomes size(), which ends the loop.
                i = next == std::u16string_view::npos ? xml.size() : next - 1;
                continue;
            }
        }
        compact.push_back(xml[i]);
    }
    return compact;
}

// Creates a document and loads text into it. A failed creation or parse is reported as a non-fatal
// expectation, and whatever document there is comes back.
inline std::unique_ptr<platform::XmlDomDocument> Loaded(std::u16string_view text) {
    std::unique_ptr<platform::XmlDomDocument> document;
    EXPECT_EQ(CreateXmlDocument(document), hresult::kOk);
    bool parsed = false;
    if (document) {
        EXPECT_EQ(document->LoadXml(text, parsed), hresult::kOk) << ToUtf8(text);
    }
    EXPECT_TRUE(parsed) << ToUtf8(text);
    return document;
}

// Node count of a query run from from, or -1 when SelectNodes, the list or GetLength fails, so a
// failure never passes as an empty match.
inline int32_t SelectionCount(platform::XmlDomNode& from, std::u16string_view query) {
    std::unique_ptr<platform::XmlDomNodeList> list;
    int32_t length = -1;
    if (from.SelectNodes(query, list) != hresult::kOk || !list ||
        list->GetLength(length) != hresult::kOk) {
        return -1;
    }
    return length;
}

// Each case loads its own document and checks the query two ways: by list length, and by
// SelectSingleNode, which must give kFalse and no node when nothing matches.
inline void CheckXmlSelections() {
    for (const XmlSelectionCase& c : XmlSelectionCases()) {
        auto document = Loaded(c.document);
        EXPECT_TRUE(document) << ToUtf8(c.query);
        if (!document) {
            continue;
        }
        EXPECT_EQ(SelectionCount(*document, c.query), c.count) << ToUtf8(c.query);
        std::unique_ptr<platform::XmlDomNode> single;
        EXPECT_EQ(document->SelectSingleNode(c.query, single),
                  c.count > 0 ? hresult::kOk : hresult::kFalse)
            << ToUtf8(c.query);
        EXPECT_EQ(single != nullptr, c.count > 0) << ToUtf8(c.query);
    }
    // Relative queries, from a selected node, and items outside the list.
    auto document = Loaded(kTaskDocument);
    std::unique_ptr<platform::XmlDomNode> property;
    ASSERT_EQ(document->SelectSingleNode(u"taskSet/schema/property", property), hresult::kOk);
    // The first property has two value children. The identifiers sit under the third property, so
    // from the first this path finds none.
    EXPECT_EQ(SelectionCount(*property, u"value"), 2);
    EXPECT_EQ(SelectionCount(*property, u"identifiers/identifier"), 0);
    std::unique_ptr<platform::XmlDomNodeList> list;
    ASSERT_EQ(property->SelectNodes(u"value", list), hresult::kOk);
    std::unique_ptr<platform::XmlDomNode> item;
    // Items count from 0, so item 1 is the second value, whose enum is "1".
    EXPECT_EQ(list->GetItem(1, item), hresult::kOk);
    ASSERT_TRUE(item);
    EXPECT_EQ(GetAttributeText(*item, u"enum"), u"1");
    // Index 2 equals the length: kFalse, and the pointer is reset to null rather than keeping the
    // earlier node.
    EXPECT_EQ(list->GetItem(2, item), hresult::kFalse);
    EXPECT_FALSE(item);
    EXPECT_EQ(list->GetItem(-1, item), hresult::kFalse);
}

inline void CheckXmlAttributes() {
    auto document = Loaded(kTaskDocument);
    ASSERT_TRUE(document);
    for (const XmlAttributeCase& c : XmlAttributeCases()) {
        std::unique_ptr<platform::XmlDomNode> node;
        EXPECT_EQ(document->SelectSingleNode(c.query, node), hresult::kOk) << ToUtf8(c.query);
        if (!node) {
            continue;
        }
        EXPECT_EQ(GetAttributeText(*node, c.attribute), c.text)
            << ToUtf8(c.query) << " @" << ToUtf8(c.attribute);
        // IsEmptyText must treat an absent attribute and an empty value alike: true for each
        // nullopt case and for instanceGuid.
        EXPECT_EQ(IsEmptyText(GetAttributeText(*node, c.attribute)), !c.text || c.text->empty());
    }
    // The document node has no attributes at all.
    EXPECT_EQ(GetAttributeText(*document, u"name"), std::nullopt);
}

inline void CheckXmlParsing() {
    for (const XmlParseCase& c : XmlParseCases()) {
        // The trace shows at most the first 100 characters and then the full length, so the
        // 100000-deep case stays readable.
        constexpr size_t kShown = 100;
        SCOPED_TRACE(ToUtf8(std::u16string_view(c.text).substr(0, kShown)) +
                     (c.text.size() > kShown ? "... of " + std::to_string(c.text.size()) : ""));
        std::unique_ptr<platform::XmlDomDocument> document;
        EXPECT_EQ(CreateXmlDocument(document), hresult::kOk);
        if (!document) {
            continue;
        }
        // Starts as the opposite of the expected answer, so the check proves LoadXml writes the
        // flag both ways.
        bool parsed = !c.parses;
        EXPECT_EQ(document->LoadXml(c.text, parsed), c.parses ? hresult::kOk : hresult::kFalse);
        EXPECT_EQ(parsed, c.parses);
        std::unique_ptr<platform::XmlDomElement> root;
        EXPECT_EQ(document->GetDocumentElement(root), c.parses ? hresult::kOk : hresult::kFalse);
        if (c.parses) {
            // Every walk of the document answers: its text and its serialised form.
            std::u16string text;
            std::u16string xml;
            EXPECT_EQ(document->GetText(text), hresult::kOk);
            EXPECT_EQ(document->GetXml(xml), hresult::kOk);
            EXPECT_FALSE(xml.empty());
        } else {
            // Seeded non-empty so the check proves GetXml clears the output for the emptied
            // document.
            std::u16string xml = u"not emptied";
            EXPECT_EQ(document->GetXml(xml), hresult::kOk);
            EXPECT_EQ(xml, u"");
        }
    }
}

inline void CheckXmlTexts() {
    auto dash = Loaded(kDashDocument);
    std::unique_ptr<platform::XmlDomNode> key;
    ASSERT_EQ(dash->SelectSingleNode(u"//agentXml/taskDashSet/rsa_file_content", key),
              hresult::kOk);
    std::u16string text;
    EXPECT_EQ(key->GetText(text), hresult::kOk);
    EXPECT_EQ(text, u"QUJD\n  REVG");  // trimmed at both ends, not inside
    EXPECT_EQ(GetAttributeText(*key, u"length"), u"8");

    // The document's text joins all descendant text with entities decoded, and nothing is placed
    // between the two b texts.
    auto escaped = Loaded(u"<a>x&lt;y&gt;z&amp;&quot;'<b>1</b><b>2</b></a>");
    EXPECT_EQ(escaped->GetText(text), hresult::kOk);
    EXPECT_EQ(text, u"x<y>z&\"'12");
    std::u16string xml;
    EXPECT_EQ(escaped->GetXml(xml), hresult::kOk);
    // The serialiser escapes '<', '>' and '&' in text but writes both quotes literally.
    EXPECT_EQ(WithoutLayout(xml), u"<a>x&lt;y&gt;z&amp;\"'<b>1</b><b>2</b></a>");

    // Text set on an element replaces its children; on an attribute, its value.
    auto changed = Loaded(u"<a k=\"v\">x<b>1</b><![CDATA[y]]></a>");
    std::unique_ptr<platform::XmlDomNode> element;
    ASSERT_EQ(changed->SelectSingleNode(u"a", element), hresult::kOk);
    // The text "x", element b and the CDATA section all give way to one text node, serialised
    // escaped.
    EXPECT_EQ(element->SetText(u"<*>"), hresult::kOk);
    std::unique_ptr<platform::XmlDomNamedNodeMap> attributes;
    std::unique_ptr<platform::XmlDomNode> attribute;
    ASSERT_EQ(element->GetAttributes(attributes), hresult::kOk);
    ASSERT_EQ(attributes->GetNamedItem(u"k", attribute), hresult::kOk);
    EXPECT_EQ(attribute->SetText(u"w&"), hresult::kOk);
    EXPECT_EQ(changed->GetXml(xml), hresult::kOk);
    EXPECT_EQ(WithoutLayout(xml), u"<a k=\"w&amp;\">&lt;*&gt;</a>");

    auto task = Loaded(kTaskDocument);
    std::unique_ptr<platform::XmlDomNode> brcm;
    ASSERT_EQ(task->SelectSingleNode(u"taskSet/schema/property[@adapter='brcm']", brcm),
              hresult::kOk);
    // Compared as is: a childless element leaves no gap between elements for layout.
    EXPECT_EQ(brcm->GetXml(xml), hresult::kOk);
    EXPECT_EQ(xml,
              u"<property name=\"b.AdminKey\" adapter=\"brcm\" "
              u"value=\"a&lt;b&quot;c'&gt;\"/>");
    // The serialised document loads again with the same content.
    EXPECT_EQ(task->GetXml(xml), hresult::kOk);
    auto again = Loaded(xml);
    EXPECT_EQ(SelectionCount(*again, u"taskSet/schema/property"), 3);
    std::unique_ptr<platform::XmlDomNode> root;
    ASSERT_EQ(again->SelectSingleNode(u"taskSet", root), hresult::kOk);
    EXPECT_EQ(GetAttributeText(*root, u"name"), u"Set ASF & more");
}

// The DOM's own escaping of an attribute: the value set on an attribute of a loaded element
// and the attribute node serialised, as v="...".
inline std::optional<std::u16string> SerialisedAttribute(const Variant& value) {
    auto document = Loaded(u"<root v=''></root>");
    std::unique_ptr<platform::XmlDomElement> root;
    // Failing to load, to reach the root or to set the value gives nullopt, which the cases read
    // as the DOM refusing the value.
    if (!document || document->GetDocumentElement(root) != hresult::kOk ||
        root->SetAttribute(u"v", value) != hresult::kOk) {
        return std::nullopt;
    }
    std::unique_ptr<platform::XmlDomNamedNodeMap> attributes;
    std::unique_ptr<platform::XmlDomNode> attribute;
    std::u16string xml;
    // Only the attribute node is serialised, giving the bare v="..." form.
    if (root->GetAttributes(attributes) != hresult::kOk ||
        attributes->GetNamedItem(u"v", attribute) != hresult::kOk ||
        attribute->GetXml(xml) != hresult::kOk) {
        return std::nullopt;
    }
    return xml;
}

// The escaping in code agrees with the DOM's serialiser wherever the DOM takes the value.
inline void CheckXmlAttributeValues() {
    // A value the DOM accepts must be escaped in code to exactly the text between its quotes. A
    // refused value must escape to an empty string. An empty Variant is accepted with an empty
    // value, so it too escapes to u"".
    for (const XmlAttributeValueCase& c : XmlAttributeValueCases()) {
        std::optional<std::u16string> xml = SerialisedAttribute(c.value);
        EXPECT_EQ(xml, c.xml) << "type " << c.value.type();
        if (xml) {
            EXPECT_EQ(u"v=\"" + EscapeAttributeValue(c.value) + u"\"", *xml)
                << "type " << c.value.type();
        } else {
            EXPECT_EQ(EscapeAttributeValue(c.value), u"") << "type " << c.value.type();
        }
    }
}

// The result document: elements created, attributes set from VARIANTs, appended.
inline void CheckXmlResultDocument() {
    // The new document is empty. results becomes the document element only once appended, which
    // GetDocumentElement below relies on.
    std::unique_ptr<platform::XmlDomDocument> document;
    ASSERT_EQ(CreateXmlDocument(document), hresult::kOk);
    std::unique_ptr<platform::XmlDomElement> results;
    ASSERT_EQ(document->CreateElement(u"results", results), hresult::kOk);
    ASSERT_EQ(document->AppendChild(*results), hresult::kOk);
    // vartype is written as the number passed in, 22 or 3, not taken from the Variant, since both
    // values are I4.
    AddResult(u"@Success", u"System.Boolean", 22, Variant::I4(1), *document, *results);
    AddResult(u"@ReturnValue", u"System.Int32", 3, Variant::I4(-2), *document, *results);
    std::unique_ptr<platform::XmlDomElement> root;
    ASSERT_EQ(document->GetDocumentElement(root), hresult::kOk);
    std::u16string xml;
    ASSERT_EQ(root->GetXml(xml), hresult::kOk);
    EXPECT_EQ(WithoutLayout(xml),
              u"<results><result name=\"@Success\" type=\"System.Boolean\" vartype=\"22\" "
              u"value=\"1\"/><result name=\"@ReturnValue\" type=\"System.Int32\" "
              u"vartype=\"3\" value=\"-2\"/></results>");
    // The predicate compares the attribute as the text '3', so only the second result matches.
    EXPECT_EQ(SelectionCount(*document, u"results/result[@vartype='3']"), 1);
}

}  // namespace orbhelm::test
