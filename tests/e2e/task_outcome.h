// What a TASK run on a machine folder leaves for the agent: the events it posted and the
// result document in the agent's storage.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/text.h"
#include "e2e/program_run.h"

namespace orbhelm::test {

// The event class that EventBodies expects on every posted event.
inline constexpr char16_t kTaskEventClass[] = u"1592B913-72F3-4c36-91D2-D4EDA21D2F96";

// For example, (false, -6) gives value="0" for @Success and value="-6" for @ReturnValue.
inline std::string ResultDocument(bool success, int32_t returnValue) {
    // The text is compared byte for byte with the stored result, so attribute order and spacing
    // must match exactly.
    return "<results><result name=\"@Success\" type=\"System.Boolean\" vartype=\"22\" value=\"" +
           std::string(success ? "1" : "0") +
           "\"/><result name=\"@ReturnValue\" type=\"System.Int32\" vartype=\"3\" value=\"" +
           std::to_string(returnValue) + "\"/></results>";
}

// The bodies of the events posted, each of the task's event class.
inline std::vector<std::u16string> EventBodies(const MachineCopy& machine) {
    // The bodies keep the order of the "events" outbox, which callers compare against an ordered
    // list.
    std::vector<std::u16string> bodies;
    for (const nlohmann::json& event : ReadOutbox(machine, "events")) {
        // EXPECT_EQ rather than ASSERT, so a wrong event class is reported and the body is still
        // collected.
        EXPECT_EQ(FromUtf8(event["eventClass"].get<std::string>()), kTaskEventClass);
        bodies.push_back(FromUtf8(event["body"].get<std::string>()));
    }
    return bodies;
}

// The task status event of one record, in the ASF form (eleven columns) or the DASH form.
inline std::u16string StatusEvent(bool dashForm, std::u16string_view name, std::u16string_view guid,
                                  std::u16string_view instance, int32_t code,
                                  std::u16string_view message) {
    // Column c8 always holds this all-zero GUID.
    const std::u16string zero = u"00000000-0000-0000-0000-000000000000";
    // The DASH form ends at c8 with nine columns; only the ASF form adds the empty c9 and c10.
    std::u16string row = u"<row c0=\"" + std::u16string(guid) + u"\" c1=\"" +
                         std::u16string(instance) + u"\" c2=\"" + std::u16string(name) +
                         u"\" c3=\"\" c4=\"\" c5=\"\" c6=\"" + FromUtf8(std::to_string(code)) +
                         u"\" c7=\"" + std::u16string(message) + u"\" c8=\"" + zero + u"\" " +
                         (dashForm ? u"" : u"c9=\"\" c10=\"\" ") + u"/>\n";
    // The data class GUID is chosen by the same flag as the columns, so a form never mixes the two
    // layouts.
    return u"<body>\n<inventory>\n<dataClass guid=\"" +
           std::u16string(dashForm ? u"569F0227-55EA-4dc9-AD7F-F128962DCAA4"
                                   : u"DA85115E-6E65-47b9-AAAA-F1C97CABE4A0") +
           u"\">\n<data>\n<resource>\n" + row +
           u"</resource>\n</data>\n</dataClass>\n</inventory>\n</body>";
}

// Only the fixed prefix is compared, so the row content of the inventory does not matter here.
inline bool IsDiscoveryInventory(std::u16string_view body) {
    return body.starts_with(
        u"<body>\n<inventory>\n<dataClass guid=\"BD10D58F-72BE-4e2e-83BF-192B0E175B57\">");
}

// Read in binary mode from the machine's storage folder. An item that does not exist reads as an
// empty string.
inline std::string StorageItem(const MachineCopy& machine, const std::string& name) {
    std::stringstream text;
    text << std::ifstream(machine.path() / "storage" / name, std::ios::binary).rdbuf();
    return text.str();
}

// /OUT names result.xml, which StorageItem later reads from the storage folder.
inline ProgramRun RunTaskItem(const MachineCopy& machine, const std::string& item) {
    return RunCommandLine(machine,
                          "\"C:\\Program Files\\Brenlow\\Brenlow Agent\\Orbhelm64.exe\" "
                          "/MODE=TASK /FILE=\"" +
                              item + "\" /OUT=\"result.xml\"");
}

}  // namespace orbhelm::test
