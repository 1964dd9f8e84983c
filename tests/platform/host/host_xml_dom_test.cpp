/*
 * Tests the host XML DOM in two ways. XmlDomCases runs the shared check functions from
 * platform/xml_dom_cases.h. HostXmlDomTest adds checks of what the parser refuses, how nodes
 * outlive their document, how appending moves nodes and refuses bad trees, and how bad names and
 * queries fail. It also checks how CreateXmlDocument falls back from one document class to
 * another. Each fixture constructs a TestPc for the whole test. The last two tests install their
 * own XmlDom through ScopedServices, so that CreateXmlDocument calls it.
 */
#include "platform/host/host_xml_dom.h"

#include <gtest/gtest.h>

#include "platform/xml_dom_cases.h"
#include "support/test_pc.h"

namespace orbhelm {
namespace {

using platform::XmlDomDocument;
using platform::XmlDomElement;
using platform::XmlDomNode;

// The shared table, here on pugixml; tests/windows runs it on MSXML.
class XmlDomCases : public ::testing::Test {
    test::TestPc pc_;
};

// Each group of shared checks runs as its own test, so a failure in one group does not hide
// results in the others.
TEST_F(XmlDomCases, Selections) { test::CheckXmlSelections(); }
TEST_F(XmlDomCases, Attributes) { test::CheckXmlAttributes(); }
TEST_F(XmlDomCases, Parsing) { test::CheckXmlParsing(); }
TEST_F(XmlDomCases, Texts) { test::CheckXmlTexts(); }
TEST_F(XmlDomCases, AttributeValues) { test::CheckXmlAttributeValues(); }
TEST_F(XmlDomCases, ResultDocument) { test::CheckXmlResultDocument(); }

class HostXmlDomTest : public ::testing::Test {
protected:
    // Creates a document through CreateXmlDocument and, when given text, loads it and expects
    // success; empty text leaves the document empty.
    std::unique_ptr<XmlDomDocument> Document(std::u16string_view text = u"") {
        std::unique_ptr<XmlDomDocument> document;
        EXPECT_EQ(CreateXmlDocument(document), hresult::kOk);
        if (!text.empty()) {
            bool parsed = false;
            EXPECT_EQ(document->LoadXml(text, parsed), hresult::kOk);
            EXPECT_TRUE(parsed);
        }
        return document;
    }

    // Serialises a node with GetXml; a document with no element gives an empty string.
    static std::u16string Xml(XmlDomNode& node) {
        std::u16string xml;
        EXPECT_EQ(node.GetXml(xml), hresult::kOk);
        return xml;
    }

    test::TestPc pc_;
};

// What MSXML refuses and a lenient parser would take.
TEST_F(HostXmlDomTest, RefusesWhatMsxmlRefuses) {
    // Each text breaks one rule: a control character, a reference to character 0 or to a lone
    // surrogate, or an entity without its semicolon. Others have an undefined entity, text before
    // the root, an XML declaration after the root, an element declaration outside a DOCTYPE, or an
    // unclosed comment.
    for (std::u16string_view text :
         {std::u16string_view(u"<a>\x01</a>"), std::u16string_view(u"<a b='&#0;'/>"),
          std::u16string_view(u"<a>&#xD800;</a>"), std::u16string_view(u"<a>&amp</a>"),
          std::u16string_view(u"<a b='x&y;'/>"), std::u16string_view(u"x<a/>"),
          std::u16string_view(u"<a/><?xml version='1.0'?>"),
          std::u16string_view(u"<!ELEMENT a ANY><a/>"), std::u16string_view(u"<a><!-- open</a>")}) {
        auto document = Document();
        // parsed starts true, so the check shows that LoadXml writes false.
        bool parsed = true;
        EXPECT_EQ(document->LoadXml(text, parsed), hresult::kFalse) << ToUtf8(text);
        EXPECT_FALSE(parsed);
    }
    auto document = Document();
    bool parsed = false;
    // Accepted markup serialises with double quotes around attributes, so the apostrophe stays
    // bare. &#x41; is written as A while the tab stays &#9;, and the CDATA section and processing
    // instruction are kept as they were.
    EXPECT_EQ(
        document->LoadXml(u"<a b='&#9;&#x41;' c=\"'\"><![CDATA[<&>]]><?pi data?></a>", parsed),
        hresult::kOk);
    EXPECT_TRUE(parsed);
    EXPECT_EQ(Xml(*document), u"<a b=\"&#9;A\" c=\"'\"><![CDATA[<&>]]><?pi data?></a>");
}

TEST_F(HostXmlDomTest, NodesKeepTheirDocumentAlive) {
    std::unique_ptr<XmlDomNode> node;
    {
        // The document wrapper is destroyed at the end of this block, while node still refers into
        // the first content.
        auto document = Document(u"<a><b c='1'/></a>");
        ASSERT_EQ(document->SelectSingleNode(u"a/b", node), hresult::kOk);
        bool parsed = false;
        // The old content stays with its nodes.
        EXPECT_EQ(document->LoadXml(u"<other/>", parsed), hresult::kOk);
        ASSERT_TRUE(parsed);
    }
    EXPECT_EQ(GetAttributeText(*node, u"c"), u"1");
    EXPECT_EQ(Xml(*node), u"<b c=\"1\"/>");
}

TEST_F(HostXmlDomTest, AppendingMovesTheNodeAndRefusesWhatMsxmlRefuses) {
    auto document = Document();
    std::unique_ptr<XmlDomElement> root;
    std::unique_ptr<XmlDomElement> child;
    std::unique_ptr<XmlDomElement> second;
    // Created elements belong to the document but stay outside its tree until appended.
    ASSERT_EQ(document->CreateElement(u"root", root), hresult::kOk);
    ASSERT_EQ(document->CreateElement(u"child", child), hresult::kOk);
    ASSERT_EQ(document->CreateElement(u"second", second), hresult::kOk);
    EXPECT_EQ(Xml(*document), u"");  // created elements are not in the tree
    ASSERT_EQ(root->AppendChild(*child), hresult::kOk);
    ASSERT_EQ(document->AppendChild(*root), hresult::kOk);
    // The appended nodes stand for the nodes in the tree.
    EXPECT_EQ(child->SetAttribute(u"n", Variant::I4(7)), hresult::kOk);
    EXPECT_EQ(Xml(*document), u"<root><child n=\"7\"/></root>");
    // A document cannot be a child, and appending a node that already has a parent takes it from
    // there, as second shows.
    EXPECT_EQ(document->AppendChild(*second), hresult::kFail);  // a second document element
    EXPECT_EQ(child->AppendChild(*root), hresult::kFail);       // a cycle
    EXPECT_EQ(root->AppendChild(*document), hresult::kFail);
    EXPECT_EQ(child->AppendChild(*second), hresult::kOk);
    EXPECT_EQ(root->AppendChild(*second), hresult::kOk);  // moved out of child
    EXPECT_EQ(Xml(*document), u"<root><child n=\"7\"/><second/></root>");
    // Elements not yet appended are found by no query of the document.
    std::unique_ptr<XmlDomElement> waiting;
    ASSERT_EQ(document->CreateElement(u"child", waiting), hresult::kOk);
    std::unique_ptr<platform::XmlDomNodeList> list;
    // Both terms of the union match the one child in the tree, which is counted once. waiting is
    // outside the tree, so the length is 1.
    ASSERT_EQ(document->SelectNodes(u"//child | //*[@n]", list), hresult::kOk);
    int32_t length = 0;
    EXPECT_EQ(list->GetLength(length), hresult::kOk);
    EXPECT_EQ(length, 1);
    std::u16string text;
    // The tree has elements and an attribute but no text nodes, so the document's text is empty.
    EXPECT_EQ(document->GetText(text), hresult::kOk);
    EXPECT_EQ(text, u"");
    // A node of another document is not taken.
    auto other = Document(u"<x><y/></x>");
    std::unique_ptr<XmlDomElement> x;
    ASSERT_EQ(other->GetDocumentElement(x), hresult::kOk);
    // The refusal leaves the other document's tree as it was.
    EXPECT_EQ(root->AppendChild(*x), static_cast<HResult>(0x80070057));
    EXPECT_EQ(Xml(*other), u"<x><y/></x>");
}

TEST_F(HostXmlDomTest, NamesAndQueriesThatAreNotXml) {
    auto document = Document(u"<a/>");
    std::unique_ptr<XmlDomElement> element;
    // An empty name, a name with a space, a name starting with a digit and a name containing <
    // each fail with kFail and leave element null.
    for (std::u16string_view name : {u"", u"a b", u"1a", u"a<"}) {
        EXPECT_EQ(document->CreateElement(name, element), hresult::kFail) << ToUtf8(name);
        EXPECT_FALSE(element);
    }
    ASSERT_EQ(document->GetDocumentElement(element), hresult::kOk);
    EXPECT_EQ(element->SetAttribute(u"x y", Variant::I4(1)), hresult::kFail);
    std::unique_ptr<platform::XmlDomNodeList> list;
    // An unclosed predicate fails, and so does count(a), which selects no nodes.
    EXPECT_EQ(document->SelectNodes(u"a[@", list), hresult::kFail);
    EXPECT_EQ(document->SelectNodes(u"count(a)", list), hresult::kFail);
}

// The version-independent class first, then the class of "Microsoft.XMLDOM".
TEST_F(HostXmlDomTest, CreatesTheFallbackClassWhenTheFirstIsMissing) {
    // Records each class asked for and refuses the version-independent one, passing any other
    // class on to the host's own CreateDocument.
    struct FallbackOnly : platform::host::HostXmlDom {
        HResult CreateDocument(const platform::Guid& clsid, uint32_t context,
                               std::unique_ptr<XmlDomDocument>& document) override {
            classes.push_back(clsid);
            if (clsid == platform::kClsidDomDocument) {
                return hresult::kClassNotRegistered;
            }
            return HostXmlDom::CreateDocument(clsid, context, document);
        }
        std::vector<platform::Guid> classes;
    } dom;
    // Copies the current services with xmlDom replaced; ScopedServices installs the copy for the
    // rest of the test.
    platform::Services services = platform::Current();
    services.xmlDom = &dom;
    platform::ScopedServices installed(services);
    std::unique_ptr<XmlDomDocument> document;
    EXPECT_EQ(CreateXmlDocument(document), hresult::kOk);
    EXPECT_TRUE(document);
    EXPECT_EQ(dom.classes, (std::vector<platform::Guid>{platform::kClsidDomDocument,
                                                        platform::host::kClsidXmlDom}));
}

TEST_F(HostXmlDomTest, NoDocumentWhenNeitherClassIsThere) {
    // Refuses every class and every ProgId lookup; CreateXmlDocument then returns the lookup's
    // failure code and gives no document.
    struct Missing : platform::XmlDom {
        HResult CreateDocument(const platform::Guid&, uint32_t,
                               std::unique_ptr<XmlDomDocument>&) override {
            return hresult::kClassNotRegistered;
        }
        HResult ClassFromProgId(std::u16string_view, platform::Guid&) override {
            return static_cast<HResult>(0x800401F3);
        }
    } dom;
    platform::Services services = platform::Current();
    services.xmlDom = &dom;
    platform::ScopedServices installed(services);
    std::unique_ptr<XmlDomDocument> document;
    EXPECT_EQ(CreateXmlDocument(document), static_cast<HResult>(0x800401F3));
    EXPECT_FALSE(document);
}

}  // namespace
}  // namespace orbhelm
