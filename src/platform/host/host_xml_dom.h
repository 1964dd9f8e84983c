// The XML DOM on the host: MSXML's behaviour over pugixml. Parsing is as strict as MSXML's where
// pugixml is lenient (a single document element, no undeclared entity, no '<' in an attribute
// value, no control character nor surrogate without its other half, no attribute given twice,
// no "--" inside a comment, an XML declaration of version 1.x only, no nesting deeper than
// kMaxElementDepth) and refuses every DOCTYPE; no external resource is ever read. Nothing
// walks a document recursively.
// Queries are XPath 1.0, which agrees with MSXML's default XSLPattern on the paths the program
// uses. The `xml` text is written as MSXML writes it, without the line breaks Wine adds.
#pragma once

#include "platform/host/machine/fault_plan.h"
#include "platform/xml_dom.h"

namespace orbhelm::platform::host {

// The class of the ProgID "Microsoft.XMLDOM".
inline constexpr Guid kClsidXmlDom = {
    0x2933BF90, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};

class HostXmlDom : public XmlDom {
public:
    // Without a fault plan no call fails.
    HostXmlDom() = default;
    explicit HostXmlDom(FaultPlan& faults) : faults_(&faults) {}

    HResult CreateDocument(const Guid& clsid, uint32_t context,
                           std::unique_ptr<XmlDomDocument>& document) override;
    HResult ClassFromProgId(std::u16string_view progId, Guid& clsid) override;

private:
    FaultPlan* faults_ = nullptr;
};

}  // namespace orbhelm::platform::host
