// AsfSetTask: the set task for Intel and Broadcom ASF. It writes the selected properties class
// by class in a fixed order, reads every written one back, and gathers the task status and the
// keys written (encrypted) as its outcome's data class. One object runs one task; the
// processor's schema holds the task's properties.
#pragma once

#include <cstdint>

#include "broadcom/bmapi.h"
#include "platform/xml_dom.h"
#include "support/property_schema.h"
#include "support/wmi_connection.h"
#include "task/set_results.h"
#include "task/task_processor.h"

namespace orbhelm {

class AsfSetTask {
public:
    AsfSetTask(TaskProcessor& processor, uint32_t vendor);

    [[nodiscard]] SetOutcome Run(platform::XmlDomNodeList& nodes);

private:
    // The passes, in the order Run takes them.
    void OpenAdapter();
    void GroupProperties(platform::XmlDomNodeList& nodes);
    void ProcessAsfEnablingForIntel();
    void WriteGroups();
    void FlushAsfTable();
    void CheckWrites();
    [[nodiscard]] SetOutcome Results() const;

    // The writes.
    void SelectIntelAdapter();
    void WriteGroup(InventoryClassGroup& group);
    void WriteRecord(PropertyRecord& record);
    void WriteBroadcom(PropertyRecord& record);
    void WriteSelectedAdapter(PropertyRecord& record);
    void WriteIntel(PropertyRecord& record);
    // The checks: the value of `record` as it reads now, into `copy`.
    void ReadBackInto(PropertyRecord& copy, const PropertyRecord& record, BMApi& rereader,
                      WmiConnection& checker);
    void ReportDifference(const PropertyRecord& record, const ReadBack& readBack);

    TaskProcessor& processor_;
    const uint32_t vendor_;
    SetResults results_;
    BMApi bmapi_;
    InventoryClassGroups groups_;
    WmiConnection writer_;
    bool securePlatform_ = false;
    bool asfDisableRequested_ = false;
};

}  // namespace orbhelm
