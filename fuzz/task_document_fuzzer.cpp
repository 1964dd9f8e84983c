// Task documents over arbitrary text, as a task run takes them: a declaration of another
// encoding removed, parsed by the host DOM as strictly as MSXML parses them, traced with its
// secrets masked, its task type found, loaded into the property schema under each root the
// task run uses, grouped, and serialised. The sanitizers catch a read outside a buffer; the
// checks catch a document that the DOM took but cannot give back.
#include <cstdint>
#include <memory>
#include <string_view>

#include "common/text.h"
#include "fuzz_support.h"
#include "platform/host/host_xml_dom.h"
#include "platform/platform.h"
#include "support/property_schema.h"
#include "support/xml_helpers.h"
#include "task/task_document.h"
#include "task/task_processor.h"

namespace {

using orbhelm::fuzz::Check;

std::u16string Reserialised(std::u16string_view xml) {
    std::unique_ptr<orbhelm::platform::XmlDomDocument> document;
    Check(orbhelm::CreateXmlDocument(document) == orbhelm::hresult::kOk);
    bool parsed = false;
    static_cast<void>(document->LoadXml(xml, parsed));  // `parsed` tells
    std::u16string text;
    Check(document->GetXml(text) == orbhelm::hresult::kOk);
    return parsed ? text : std::u16string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orbhelm;
    platform::host::HostXmlDom dom;
    platform::Services services;
    services.xmlDom = &dom;
    platform::ScopedServices installed(services);

    std::u16string text = FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    if (std::optional<std::u16string> removed = RemoveForeignXmlDeclaration(text)) {
        Check(removed->starts_with(u"<?xml") && removed->ends_with(u"?>"));
    }
    std::unique_ptr<platform::XmlDomDocument> document;
    Check(CreateXmlDocument(document) == hresult::kOk);
    bool parsed = false;
    static_cast<void>(document->LoadXml(text, parsed));  // `parsed` tells
    std::u16string xml;
    Check(document->GetXml(xml) == hresult::kOk);
    Check(parsed != xml.empty());
    if (parsed) {
        Check(MaskedTaskXml(text).has_value());
        TaskProcessor processor({}, false);
        TaskType type = processor.DetectTaskType(*document);
        Check(type >= kTaskUnknown && type <= kTaskDashSet);
        // What the DOM writes, it reads again; a second round changes nothing more (the first
        // may drop blank text that came from character references).
        std::u16string second = Reserialised(xml);
        Check(!second.empty() && Reserialised(second) == second);
    }
    for (std::u16string_view root : {u"taskGet", u"taskSet", u"taskSet/taskGet",
                                     u"//agentXml/taskGet", u"//agentXml/taskDashSet"}) {
        PropertySchema schema;
        if (!schema.LoadSection(text, root) || !parsed) {
            continue;
        }
        std::unique_ptr<platform::XmlDomNodeList> nodes;
        if (document->SelectNodes(std::u16string(root) + u"/schema/property", nodes) ==
            hresult::kOk) {
            InventoryClassGroups groups = schema.GroupByInventoryClass(*nodes);
            for (const auto& [guid, group] : groups) {
                Check(!group.records.empty());
            }
        }
    }
    return 0;
}
