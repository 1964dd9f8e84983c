// DashSetTask: the DASH set task. It sets the Broadcom properties through the adapter's DASH
// configuration, stores the RSA key and the certificate, reads the configuration again to
// check what took, and gathers the DASH task status and the keys written (encrypted) as its
// outcome's data class. One object runs one task.
#pragma once

#include <string_view>

#include "broadcom/bm_cfg_helper.h"
#include "platform/xml_dom.h"
#include "support/property_schema.h"
#include "task/set_results.h"
#include "task/task_processor.h"

namespace orbhelm {

class DashSetTask {
public:
    DashSetTask(TaskProcessor& processor, platform::XmlDomDocument& document);

    // Sets the properties of `nodes`, read into the processor's schema from the section
    // `root` of the document's text `xml`.
    [[nodiscard]] SetOutcome Run(platform::XmlDomNodeList& nodes, std::u16string_view xml,
                                 std::u16string_view root);

private:
    // The passes, in the order Run takes them.
    [[nodiscard]] bool OpenConfiguration();
    void GroupProperties(platform::XmlDomNodeList& nodes);
    void SetProperties();
    void WriteConfiguration();
    void CheckWrites();
    [[nodiscard]] SetOutcome Results() const;

    // Nothing went out: every property and raw item has its row.
    void NothingWritten();
    void SetProperty(PropertyRecord& record);
    // Stores the RSA key and the certificate of the document; false when one that was given
    // could not be stored (its status row is added) or on an exception.
    [[nodiscard]] bool DashKeysProcessor();
    void AddRawItemRows();
    void CheckWrite(const PropertyRecord& record, bool reread);

    TaskProcessor& processor_;
    platform::XmlDomDocument& document_;
    SetResults results_;
    BMCfgHelper helper_;
    InventoryClassGroups groups_;
};

}  // namespace orbhelm
