/*
 * Wraps MSXML's DOM interfaces behind the platform's XmlDom types. CreateDocument creates a
 * document, turns off external resolution and validation, asks for DTDs to be prohibited, and
 * wraps it. Nodes reached through selection, item lookup or the document element are wrapped by
 * Wrap or WrapElement, which choose an element wrapper for elements. Every wrapper owns its
 * interfaces through ComPtr, and Win32Element and Win32Document each hold a node and a specific
 * interface of one object. LoadXml adds its own checks on nesting depth and on a DOCTYPE and
 * empties the document when either refuses it.
 */
#include "platform/win32/com_values.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_services.h"
#include "platform/win32/windows_api.h"

// After windows_api.h, which brings the COM base it builds on.
#include <msxml2.h>

namespace orbhelm::platform::win32 {

namespace {

// MinGW declares these interface ids without defining them.
constexpr GUID kIidXmlDomNode = {
    0x2933BF80, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
constexpr GUID kIidXmlDomElement = {
    0x2933BF86, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
constexpr GUID kIidXmlDomDocument2 = {
    0x2933BF95, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};

// Holds the node interface that every wrapper here, element and document included, calls through.
class Win32Node : public virtual XmlDomNode {
public:
    explicit Win32Node(IXMLDOMNode* node) : node_(node) {}

    HResult SelectNodes(std::u16string_view query, std::unique_ptr<XmlDomNodeList>& list) override;
    HResult SelectSingleNode(std::u16string_view query, std::unique_ptr<XmlDomNode>& node) override;
    HResult GetAttributes(std::unique_ptr<XmlDomNamedNodeMap>& attributes) override;

    HResult GetText(std::u16string& text) override {
        ScopedBstr read;
        // text is overwritten even when the call fails, with whatever read then holds.
        HRESULT hr = node_->get_text(read.out());
        text = read.text();
        return FromHresult(hr);
    }

    HResult GetXml(std::u16string& xml) override {
        ScopedBstr read;
        HRESULT hr = node_->get_xml(read.out());
        xml = read.text();
        return FromHresult(hr);
    }

    HResult SetText(std::u16string_view text) override {
        ScopedBstr value(text);
        return FromHresult(node_->put_text(value.get()));
    }

    HResult AppendChild(XmlDomNode& child) override {
        // Only a Win32Node holds an IXMLDOMNode to append; any other XmlDomNode gets E_INVALIDARG.
        auto* appended = dynamic_cast<Win32Node*>(&child);
        if (appended == nullptr) {
            return FromHresult(E_INVALIDARG);
        }
        IXMLDOMNode* result = nullptr;
        HRESULT hr = node_->appendChild(appended->node_.get(), &result);
        ComPtr<IXMLDOMNode> sameAsChild(result);  // a second reference, not kept
        return FromHresult(hr);
    }

protected:
    IXMLDOMNode* node() const { return node_.get(); }

private:
    ComPtr<IXMLDOMNode> node_;
};

class Win32Element final : public Win32Node, public XmlDomElement {
public:
    // node and element are two interfaces of one COM object, each with its own reference.
    Win32Element(IXMLDOMNode* node, IXMLDOMElement* element) : Win32Node(node), element_(element) {}

    HResult SetAttribute(std::u16string_view name, const Variant& value) override {
        ScopedBstr attribute(name);
        ScopedVariant written(value);
        return FromHresult(element_->setAttribute(attribute.get(), *written.get()));
    }

private:
    ComPtr<IXMLDOMElement> element_;
};

// An element as an element, any other node as a node; takes the reference given.
std::unique_ptr<XmlDomNode> Wrap(IXMLDOMNode* node) {
    // The query adds a reference held in element while node's reference moves into the wrapper; a
    // node that is not an element goes to a plain Win32Node.
    IXMLDOMElement* element = nullptr;
    if (SUCCEEDED(node->QueryInterface(kIidXmlDomElement, reinterpret_cast<void**>(&element))) &&
        element != nullptr) {
        return std::make_unique<Win32Element>(node, element);
    }
    return std::make_unique<Win32Node>(node);
}

std::unique_ptr<Win32Element> WrapElement(IXMLDOMElement* element) {
    // held takes the given reference so a failed query releases it; on success both references
    // move into the wrapper, and callers turn a null result into E_NOINTERFACE.
    ComPtr<IXMLDOMElement> held(element);
    IXMLDOMNode* node = nullptr;
    if (FAILED(element->QueryInterface(kIidXmlDomNode, reinterpret_cast<void**>(&node)))) {
        return nullptr;
    }
    return std::make_unique<Win32Element>(node, held.release());
}

class Win32NodeList final : public XmlDomNodeList {
public:
    explicit Win32NodeList(IXMLDOMNodeList* list) : list_(list) {}

    HResult GetLength(int32_t& length) override {
        long count = 0;
        HRESULT hr = list_->get_length(&count);
        // count is narrowed to int32_t and written even when the call fails.
        length = static_cast<int32_t>(count);
        return FromHresult(hr);
    }

    HResult GetItem(int32_t index, std::unique_ptr<XmlDomNode>& node) override {
        // Cleared first; an item returned alongside a failing hr is still wrapped, which takes its
        // reference.
        node.reset();
        IXMLDOMNode* item = nullptr;
        HRESULT hr = list_->get_item(index, &item);
        if (item != nullptr) {
            node = Wrap(item);
        }
        return FromHresult(hr);
    }

private:
    ComPtr<IXMLDOMNodeList> list_;
};

class Win32AttributeMap final : public XmlDomNamedNodeMap {
public:
    explicit Win32AttributeMap(IXMLDOMNamedNodeMap* map) : map_(map) {}

    HResult GetNamedItem(std::u16string_view name, std::unique_ptr<XmlDomNode>& item) override {
        item.reset();
        ScopedBstr itemName(name);
        IXMLDOMNode* found = nullptr;
        // With no attribute of that name, found stays null and item stays empty.
        HRESULT hr = map_->getNamedItem(itemName.get(), &found);
        if (found != nullptr) {
            item = Wrap(found);
        }
        return FromHresult(hr);
    }

private:
    ComPtr<IXMLDOMNamedNodeMap> map_;
};

HResult Win32Node::SelectNodes(std::u16string_view query, std::unique_ptr<XmlDomNodeList>& list) {
    ScopedBstr pattern(query);
    IXMLDOMNodeList* found = nullptr;
    HRESULT hr = node_->selectNodes(pattern.get(), &found);
    if (found != nullptr) {
        list = std::make_unique<Win32NodeList>(found);
    }
    return FromHresult(hr);
}

HResult Win32Node::SelectSingleNode(std::u16string_view query, std::unique_ptr<XmlDomNode>& node) {
    // A query with no match leaves found null, so node comes back empty.
    node.reset();
    ScopedBstr pattern(query);
    IXMLDOMNode* found = nullptr;
    HRESULT hr = node_->selectSingleNode(pattern.get(), &found);
    if (found != nullptr) {
        node = Wrap(found);
    }
    return FromHresult(hr);
}

HResult Win32Node::GetAttributes(std::unique_ptr<XmlDomNamedNodeMap>& attributes) {
    attributes.reset();
    IXMLDOMNamedNodeMap* map = nullptr;
    HRESULT hr = node_->get_attributes(&map);
    // A node kind without attributes yields a null map, and attributes stays empty.
    if (map != nullptr) {
        attributes = std::make_unique<Win32AttributeMap>(map);
    }
    return FromHresult(hr);
}

class Win32Document final : public Win32Node, public XmlDomDocument {
public:
    Win32Document(IXMLDOMNode* node, IXMLDOMDocument* document)
        : Win32Node(node), document_(document) {}

    HResult LoadXml(std::u16string_view text, bool& successful) override {
        // Cleared first so every early return reports failure.
        successful = false;
        // A document nested too deep never reaches MSXML's parser, nor any walk of the tree.
        if (NestsTooDeep(text)) {
            return Refused();
        }
        ScopedBstr source(text);
        VARIANT_BOOL loaded = VARIANT_FALSE;
        HRESULT hr = document_->loadXML(source.get(), &loaded);
        // Only S_OK together with VARIANT_TRUE counts; S_FALSE or a false loaded means the parse
        // failed.
        successful = hr == S_OK && loaded == VARIANT_TRUE;
        // Where ProhibitDTD is not honoured (Wine), a document with a DOCTYPE is refused here.
        IXMLDOMDocumentType* doctype = nullptr;
        // A failed get_doctype does not refuse the document; only a DOCTYPE that is present does.
        if (successful && SUCCEEDED(document_->get_doctype(&doctype))) {
            ComPtr<IXMLDOMDocumentType> held(doctype);
            if (held) {
                successful = false;
                return Refused();
            }
        }
        return FromHresult(hr);
    }

    HResult GetDocumentElement(std::unique_ptr<XmlDomElement>& element) override {
        element.reset();
        IXMLDOMElement* found = nullptr;
        HRESULT hr = document_->get_documentElement(&found);
        // A document with no root leaves element empty and returns the call's own result.
        if (found == nullptr) {
            return FromHresult(hr);
        }
        element = WrapElement(found);
        return FromHresult(element ? hr : E_NOINTERFACE);
    }

    HResult CreateElement(std::u16string_view name,
                          std::unique_ptr<XmlDomElement>& element) override {
        element.reset();
        ScopedBstr tag(name);
        IXMLDOMElement* created = nullptr;
        HRESULT hr = document_->createElement(tag.get(), &created);
        if (FAILED(hr) || created == nullptr) {
            // A success with no element becomes E_FAIL, so callers never see success without an
            // element.
            return FromHresult(FAILED(hr) ? hr : E_FAIL);
        }
        element = WrapElement(created);
        return FromHresult(element ? hr : E_NOINTERFACE);
    }

private:
    // Empties the document, as a refused parse leaves it.
    HResult Refused() {
        // The load's own result is ignored; S_FALSE matches what loadXML gives for a failed parse.
        ScopedBstr nothing(u"");
        VARIANT_BOOL loaded = VARIANT_FALSE;
        document_->loadXML(nothing.get(), &loaded);
        return FromHresult(S_FALSE);
    }

    ComPtr<IXMLDOMDocument> document_;
};

// No document of the program may reach out for a DTD or an external entity.
HRESULT ProhibitExternals(IXMLDOMDocument* document) {
    // validateOnParse is set only after resolveExternals succeeded, and a failure of either is
    // returned; the ProhibitDTD step runs only after both and never changes the result.
    HRESULT hr = document->put_resolveExternals(VARIANT_FALSE);
    if (SUCCEEDED(hr)) {
        hr = document->put_validateOnParse(VARIANT_FALSE);
    }
    IXMLDOMDocument2* settings = nullptr;
    if (SUCCEEDED(hr) && SUCCEEDED(document->QueryInterface(kIidXmlDomDocument2,
                                                            reinterpret_cast<void**>(&settings)))) {
        ComPtr<IXMLDOMDocument2> held(settings);
        ScopedBstr property(u"ProhibitDTD");
        ScopedVariant prohibit(Variant::Bool(true));
        held->setProperty(property.get(), *prohibit.get());  // older versions lack it
    }
    return hr;
}

}  // namespace

HResult Win32XmlDom::CreateDocument(const Guid& clsid, uint32_t context,
                                    std::unique_ptr<XmlDomDocument>& document) {
    GUID classId = ToGuid(clsid);
    // The class comes from the caller, but the interface asked for is always the document
    // interface.
    GUID interfaceId = ToGuid(kIidXmlDomDocument);
    IXMLDOMDocument* created = nullptr;
    HRESULT hr = ::CoCreateInstance(classId, nullptr, context, interfaceId,
                                    reinterpret_cast<void**>(&created));
    if (FAILED(hr) || created == nullptr) {
        return FromHresult(hr);
    }
    // held releases the document on every early return; on success its reference moves into the
    // wrapper with the node reference from the query.
    ComPtr<IXMLDOMDocument> held(created);
    IXMLDOMNode* node = nullptr;
    hr = ProhibitExternals(created);
    if (SUCCEEDED(hr)) {
        hr = created->QueryInterface(kIidXmlDomNode, reinterpret_cast<void**>(&node));
    }
    // A document whose settings could not be applied is released and never handed out.
    if (FAILED(hr)) {
        return FromHresult(hr);
    }
    document = std::make_unique<Win32Document>(node, held.release());
    return FromHresult(hr);
}

HResult Win32XmlDom::ClassFromProgId(std::u16string_view progId, Guid& clsid) {
    std::u16string name(progId);
    CLSID found;
    HRESULT hr = CLSIDFromProgID(Wide(name), &found);
    // clsid is written only on success.
    if (SUCCEEDED(hr)) {
        clsid = FromGuid(found);
    }
    return FromHresult(hr);
}

}  // namespace orbhelm::platform::win32
