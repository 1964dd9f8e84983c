// Properties of the set tasks over random sets of settable properties with random valid
// values: a DASH set whose writes all fail leaves the adapter as it was and fails; a set
// followed by a get of the same properties reads back what was set, on Intel ASF (WMI) and on
// a DASH adapter. Each case names its seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "common/text.h"
#include "detect/asf_detector.h"
#include "events/combined_event.h"
#include "support/dash_pc.h"
#include "support/test_wmi.h"
#include "support/xml_helpers.h"
#include "task/task_processor.h"

namespace orbhelm {
namespace {

using platform::host::WmiClass;
using test::BmapiCall;
using namespace platform::cim_type;

// Uniform in [0, bound - 1]; bound must be non-zero, since 0 - 1 wraps to the whole 32-bit range.
uint32_t Below(std::mt19937& random, uint32_t bound) {
    return std::uniform_int_distribution<uint32_t>(0, bound - 1)(random);
}

// Printable ASCII, no blank at either end; `minLength` to `maxLength` characters.
std::u16string RandomText(std::mt19937& random, size_t minLength, size_t maxLength) {
    // The length is minLength plus a draw from [0, maxLength - minLength], so it lies in
    // [minLength, maxLength]; with a minimum of 0 the text can be empty and the loop below does
    // nothing.
    std::u16string text(minLength + Below(random, static_cast<uint32_t>(maxLength - minLength + 1)),
                        u' ');
    for (size_t i = 0; i < text.size(); ++i) {
        // A one-character text is both first and last, so it is never a blank.
        const bool end = i == 0 || i + 1 == text.size();
        // The end characters are 0x21 + [0, 0x5D], so 0x21 to 0x7E with no space; the inner ones
        // are 0x20 + [0, 0x5E], so 0x20 to 0x7E.
        text[i] =
            static_cast<char16_t>(end ? 0x21 + Below(random, 0x5E) : 0x20 + Below(random, 0x5F));
    }
    return text;
}

std::unique_ptr<platform::XmlDomDocument> Load(std::u16string_view text) {
    std::unique_ptr<platform::XmlDomDocument> document;
    EXPECT_EQ(CreateXmlDocument(document), hresult::kOk);
    bool loaded = false;
    document->LoadXml(text, loaded);
    // On a failed load the document is still returned after the text is reported, so the caller
    // goes on with it.
    EXPECT_TRUE(loaded) << ToUtf8(text);
    return document;
}

// The values of a column in the rows of the event's data class, in order.
std::vector<std::u16string> ColumnValues(std::u16string_view body, std::u16string_view guid,
                                         std::u16string_view column) {
    std::unique_ptr<platform::XmlDomDocument> document = Load(body);
    std::unique_ptr<platform::XmlDomNodeList> rows;
    document->SelectNodes(u"//dataClass[@guid='" + std::u16string(guid) + u"']/data/resource/row",
                          rows);
    std::vector<std::u16string> values;
    int32_t length = 0;
    // No node list, or a failed length, gives no values, so a caller that expects one row sees
    // size 0.
    if (!rows || hresult::Failed(rows->GetLength(length))) {
        return values;
    }
    for (int32_t i = 0; i < length; ++i) {
        std::unique_ptr<platform::XmlDomNode> row;
        rows->GetItem(i, row);
        values.push_back(row ? GetAttributeText(*row, column).value_or(u"<none>") : u"<none>");
    }
    return values;
}

// Runs the get task of these properties for the vendor; the event's body.
std::u16string RunGet(TaskProcessor& processor, std::u16string_view properties, uint32_t vendor) {
    const std::u16string xml =
        u"<taskGet><schema>" + std::u16string(properties) + u"</schema></taskGet>";
    std::unique_ptr<platform::XmlDomDocument> document = Load(xml);
    std::unique_ptr<platform::XmlDomNodeList> nodes;
    EXPECT_EQ(document->SelectNodes(u"taskGet/schema/property", nodes), hresult::kOk);
    // The same document is loaded as the processor's taskGet schema section before taskGet runs on
    // its property nodes.
    processor.GetSchema().LoadSection(xml, u"taskGet");
    CCombinedEvent event;
    // The get is expected to succeed; only the body is returned for the caller to inspect by
    // column.
    EXPECT_TRUE(processor.taskGet(*nodes, vendor, event));
    std::u16string body;
    event.BuildBody(body);
    return body;
}

// --- DASH ---------------------------------------------------------------------------------

constexpr char16_t kDashClass[] = u"5B2E8C41-7A93-4D6F-B0E2-C94A1F3D8E57";

// The kind decides how RandomDashSet draws a value, what type it declares, and whether the value
// is sent encrypted.
enum class DashKind { kBool, kNumber, kSigned, kText, kKey, kPassword };

struct DashSettable {
    std::u16string name;
    std::u16string wmiPropName;
    DashKind kind;
    uint32_t limit = 0;  // the largest number, or the longest text
    int alias = 0;       // properties of one field share a non-zero alias: one per set
};

// Aliases pair up fields: 1 joins EnableASF and EnableRemoteMgmt, 2 joins OperatorRights and
// RemoteFunction, 3 joins AdminRights and RemoteFunctionSecured.
const DashSettable kDashSettable[] = {
    {u"dash.RMCPPingOnly", u"BRCM_DASH:RMCPPingOnly", DashKind::kBool},
    {u"dash.EnableHTTP", u"BRCM_DASH:EnableHTTP", DashKind::kBool},
    {u"dash.EnableHTTPS", u"BRCM_DASH:EnableHTTPS", DashKind::kBool},
    {u"dash.HttpTimeout", u"BRCM_DASH:HTTP_TIMEOUT", DashKind::kNumber, 0xFFFF},
    {u"dash.DigestAuth", u"BRCM_DASH:HTTP_DIGEST_AUTH", DashKind::kBool},
    {u"dash.HttpGet", u"BRCM_DASH:HTTP_GET", DashKind::kBool},
    {u"b.EnableASF", u"BRCM_ASF_TABLE:EnableASF", DashKind::kBool, 0, 1},
    {u"b.EnableRemoteMgmt", u"BRCM_ASF_TABLE:EnableRemoteMgmt", DashKind::kBool, 0, 1},
    {u"b.EnablePET", u"BRCM_ASF_TABLE:EnablePET", DashKind::kBool},
    {u"b.EnableHeartBeat", u"BRCM_ASF_TABLE:EnableHeartBeat", DashKind::kBool},
    {u"b.HeartBeatTime", u"BRCM_ASF_TABLE:HeartBeatTimeValue", DashKind::kNumber, 0xFFFF},
    {u"b.Retransmit", u"BRCM_ASF_TABLE:PetRetransmit", DashKind::kNumber, 0xFF},
    {u"b.Community", u"BRCM_ASF_TABLE:SNMPCommunityName", DashKind::kText, 19},
    {u"b.Destination", u"BRCM_ASF_TABLE:DestinationAddress", DashKind::kText, 64},
    {u"b.SecureRMCP", u"BRCM_ASF_TABLE:SecureRMCP", DashKind::kBool},
    {u"b.Asf1Compatibility", u"BRCM_ASF_TABLE:EnableASF1Compatibility", DashKind::kBool},
    {u"b.SessionTimeout", u"BRCM_ASF_TABLE:SecureSessionTimeout", DashKind::kNumber, 0xFFFFFFFF},
    {u"b.LegacyPoll", u"BRCM_ASF_TABLE:LegacyPollTimeValue", DashKind::kNumber, 0xFF},
    {u"b.DelayedPoll", u"BRCM_ASF_TABLE:DelayedPollTimeValue", DashKind::kNumber, 0xFF},
    {u"b.OperatorKey", u"BRCM_ASF_TABLE:OperatorKey", DashKind::kKey, 20},
    {u"b.AdminKey", u"BRCM_ASF_TABLE:AdminKey", DashKind::kKey, 20},
    {u"b.GenKey", u"BRCM_ASF_TABLE:GenerationKey", DashKind::kKey, 20},
    {u"b.OperatorRights", u"BRCM_ASF_TABLE:OperatorRights", DashKind::kSigned, 0, 2},
    {u"b.RemoteFunction", u"BRCM_ASF_TABLE:RemoteFunction", DashKind::kSigned, 0, 2},
    {u"b.AdminRights", u"BRCM_ASF_TABLE:AdminRights", DashKind::kSigned, 0, 3},
    {u"b.RemoteFunctionSecured", u"BRCM_ASF_TABLE:RemoteFunctionSecured", DashKind::kSigned, 0, 3},
    {u"dash.AdminPasswd", u"BRCM_DASH:AdminPasswd", DashKind::kPassword, 64},
};

// A property of a random set and its value: `plain` as a get reads it back (secrets
// decrypted), `value` as the set document carries it.
struct DashChoice {
    const DashSettable* property;
    std::u16string plain;
    std::u16string value;
    // The wmiDataType the set declares; empty means no such attribute.
    std::u16string type;
    // The inventory column, c0, c1 and so on, by position in the chosen set.
    std::u16string column;
};

bool IsSecret(DashKind kind) { return kind == DashKind::kKey || kind == DashKind::kPassword; }

// Each settable property with a chance of one half (one of each alias), at least one.
std::vector<DashChoice> RandomDashSet(std::mt19937& random, TaskProcessor& processor) {
    std::vector<DashChoice> choices;
    // A draw that picks nothing is repeated with the same generator, so every set has at least one
    // property and the choice still depends only on the seed.
    while (choices.empty()) {
        std::vector<int> aliasesTaken;
        for (const DashSettable& property : kDashSettable) {
            // Below is called for every property, aliased or not, so the draws for later
            // properties do not depend on which aliases were taken.
            if (Below(random, 2) == 0 ||
                (property.alias != 0 &&
                 std::ranges::find(aliasesTaken, property.alias) != aliasesTaken.end())) {
                continue;
            }
            // Alias 0 is pushed too, but it never blocks anything, because the check above applies
            // only to a non-zero alias.
            aliasesTaken.push_back(property.alias);
            DashChoice choice{&property, {}, {}, {}, {}};
            switch (property.kind) {
                case DashKind::kBool: {
                    const bool set = Below(random, 2) == 0;
                    choice.plain = set ? u"1" : u"0";
                    choice.value = set ? u"True" : u"False";
                    choice.type = u"bool";
                    break;
                }
                case DashKind::kNumber: {
                    // Typed "int", the value is a 32-bit signed integer; as text, any number
                    // the field holds.
                    choice.type = Below(random, 2) == 0 ? u"int" : u"";
                    // Typed "int", the largest draw is min(limit, 0x7FFFFFFF); as text it is the
                    // full limit, so b.SessionTimeout can carry up to 4294967295.
                    const uint32_t largest = choice.type.empty()
                                                 ? property.limit
                                                 : std::min(property.limit, 0x7FFFFFFFu);
                    const uint32_t number =
                        std::uniform_int_distribution<uint32_t>(0, largest)(random);
                    choice.value = FromUtf8(std::to_string(number));
                    // An inventory column shows every integer as a 32-bit signed one.
                    choice.plain = FromUtf8(std::to_string(static_cast<int32_t>(number)));
                    break;
                }
                case DashKind::kSigned:
                    // Any 32-bit value from the generator, taken as signed, so negatives are as
                    // likely as positives and the set sends the same text it expects back.
                    choice.plain = FromUtf8(std::to_string(static_cast<int32_t>(random())));
                    choice.value = choice.plain;
                    choice.type = u"int";
                    break;
                case DashKind::kText:
                    // Text properties range from empty to their limit, for example 0 to 19
                    // characters for b.Community.
                    choice.plain = RandomText(random, 0, property.limit);
                    choice.value = choice.plain;
                    break;
                case DashKind::kKey:
                case DashKind::kPassword:
                    // Secrets have at least one character and are sent as the processor's cipher
                    // text; the plain text is kept only for comparing after decryption.
                    choice.plain = RandomText(random, 1, property.limit);
                    choice.value = processor.EncryptString(choice.plain);
                    break;
            }
            // The column is numbered before the push, so the first choice gets c0 and each column
            // is unique within the set.
            choice.column = u"c" + FromUtf8(std::to_string(choices.size()));
            choices.push_back(choice);
        }
    }
    return choices;
}

// With withValue false, the same property serves as a get request: same name, class and column,
// but no type or value.
std::u16string DashProperty(const DashChoice& choice, bool withValue) {
    std::u16string element = u"<property name=\"" + choice.property->name +
                             u"\" adapter=\"brcm\" wmiClassName=\"BRCM_DRIVER\" wmiPropName=\"" +
                             choice.property->wmiPropName + u"\" invClassGuid=\"" + kDashClass +
                             u"\" invColumn=\"" + choice.column + u"\"";
    if (withValue && !choice.type.empty()) {
        element += u" wmiDataType=\"" + choice.type + u"\"";
    }
    if (withValue) {
        element += u" value=\"" + EscapeAttribute(choice.value) + u"\"";
    }
    return element + u"/>";
}

std::u16string DashProperties(const std::vector<DashChoice>& choices, bool withValues) {
    std::u16string properties;
    for (const DashChoice& choice : choices) {
        properties += DashProperty(choice, withValues);
    }
    return properties;
}

// Used only in trace messages; secrets are shown as "(secret)" instead of their plain text.
std::string Names(const std::vector<DashChoice>& choices) {
    std::string names;
    for (const DashChoice& choice : choices) {
        names += " " + ToUtf8(choice.property->name) + "=" +
                 (IsSecret(choice.property->kind) ? "(secret)" : ToUtf8(choice.plain));
    }
    return names;
}

class DashSetProperties : public ::testing::Test {
protected:
    // Runs the DASH set task of these properties; whether it reports every value written.
    bool RunSet(const std::vector<DashChoice>& choices) {
        const std::u16string text =
            u"<agentXml><taskDashSet name=\"Dash\" taskGuid=\"g\" instanceGuid=\"i\"><schema>" +
            DashProperties(choices, true) + u"</schema></taskDashSet></agentXml>";
        std::unique_ptr<platform::XmlDomDocument> document = Load(text);
        EXPECT_EQ(processor_.DetectTaskType(*document), kTaskDashSet);
        CCombinedEvent event;
        // Only the processor's allWritten flag is returned; the event's body is not examined here.
        return processor_.DashProcessor(*document, kTaskDashSet, event).allWritten;
    }

    platform::host::BroadcomAdapter& adapter() { return pc_.machine.bmapi.adapters[0]; }

    test::HelperPc pc_;
    TaskProcessor processor_{{}, false};
};

// An adapter that refuses every write of the configuration and of the ASF table keeps both
// byte for byte, and the task reports the failure.
TEST_F(DashSetProperties, RefusedWritesLeaveTheAdapterAsItWas) {
    // Seeds 0 to 39, each starting its own generator, so a failing case can be replayed from the
    // seed named in its trace.
    for (uint32_t seed = 0; seed < 40; ++seed) {
        std::mt19937 random(seed);
        const std::vector<DashChoice> choices = RandomDashSet(random, processor_);
        SCOPED_TRACE("seed " + std::to_string(seed) + ":" + Names(choices));
        pc_.machine.bmapi.adapters.clear();
        const uint32_t adminFlags[] = {0, 1, 3};
        // The admin flags are one of 0, 1 or 3; the configuration size is 2048 + 16·k for k in [0,
        // 63], so 2048 to 3056 bytes.
        pc_.AddAdapter(
            test::Configuration(adminFlags[Below(random, 3)], 2048 + 16 * Below(random, 64)));
        // Every write of the configuration and of the ASF table is answered with status 31.
        adapter().statuses.Set(BmapiCall::SetMgmtConfig, 31);
        adapter().statuses.Set(BmapiCall::SetAsfTable, 31);
        // The ASF table is filled with random bytes so that any write, even of the same fields,
        // would change it and show up in the byte-for-byte comparison.
        for (size_t i = 0; i < adapter().asfTable.size(); ++i) {
            adapter().asfTable[i] = static_cast<uint8_t>(random());
        }
        const std::vector<uint8_t> configuration = adapter().config;
        const std::vector<uint8_t> asfTable = adapter().asfTable;

        EXPECT_FALSE(RunSet(choices));
        EXPECT_EQ(adapter().config, configuration);
        EXPECT_EQ(adapter().asfTable, asfTable);
        // Beyond the bytes matching, the adapter must record no write of either one.
        EXPECT_FALSE(adapter().configWritten);
        EXPECT_FALSE(adapter().asfTableWritten);
    }
}

// What a DASH set writes, a get of the same properties reads back; the administrator's
// password, which a get conceals, the configuration holds.
TEST_F(DashSetProperties, GetReadsBackWhatWasSet) {
    for (uint32_t seed = 0; seed < 40; ++seed) {
        std::mt19937 random(seed);
        const std::vector<DashChoice> choices = RandomDashSet(random, processor_);
        SCOPED_TRACE("seed " + std::to_string(seed) + ":" + Names(choices));
        pc_.machine.bmapi.adapters.clear();
        const uint32_t adminFlags[] = {0, 1, 3};
        // The configuration here is built with its default size; only the admin flags vary.
        pc_.AddAdapter(test::Configuration(adminFlags[Below(random, 3)]));

        // Each drawn value is valid for its field, so the set must report every value written
        // before the get runs.
        EXPECT_TRUE(RunSet(choices));
        const std::u16string body =
            RunGet(processor_, DashProperties(choices, false), kVendorBroadcomDash);
        for (const DashChoice& choice : choices) {
            SCOPED_TRACE(ToUtf8(choice.property->name));
            const std::vector<std::u16string> read = ColumnValues(body, kDashClass, choice.column);
            // Each property has its own column in its class, so exactly one row is expected; any
            // other count skips the value checks below.
            EXPECT_EQ(read.size(), 1u) << ToUtf8(body);
            if (read.size() != 1) {
                continue;
            }
            if (IsSecret(choice.property->kind)) {
                // A get returns a secret as cipher text, not as plain text, and that cipher text
                // must decrypt back to what was set.
                EXPECT_NE(read[0], choice.plain);
                EXPECT_EQ(processor_.DecryptString(read[0]), choice.plain);
            } else {
                EXPECT_EQ(read[0], choice.plain);
            }
            if (choice.property->kind == DashKind::kPassword) {
                // The password is also read straight from the decoded adapter configuration, as
                // plain text in code page form converted back from UTF-8.
                EXPECT_EQ(FromUtf8(test::Decoded(adapter().config).account.Text("password")),
                          choice.plain);
            }
        }
    }
}

// --- Intel ASF ----------------------------------------------------------------------------

constexpr char16_t kEnableClass[] = u"D2A030AD-0D66-43b2-A11A-D0AC246E8FF9";
constexpr char16_t kFunctionsClass[] = u"81925570-D7ED-4e4e-87E4-8C4A293AC4D9";
constexpr char16_t kDestinationClass[] = u"65365570-A37C-481a-99FD-A8DC29FBB86B";
constexpr char16_t kRspClass[] = u"00000000-0000-0000-0000-000000000003";

// The order in which functions are offered; a set enables any non-empty subset of them in any
// order.
const std::vector<std::u16string> kSupportedFunctions = {u"ASF Reset", u"ASF Power Down",
                                                         u"ASF Power Up", u"ASF Power Cycle"};

// The Intel ASF provider's alert service and RSP keys, with ASF off and nothing set. Its RSP
// class has no IsAsf2SecurePlatform method: functions keep the names they are given.
void AddIntelProvider(platform::host::Machine& machine) {
    // The alert service has one instance whose EnabledFunctions is an empty array and whose
    // SupportedAdapters list and SelectedAdapter name the same adapter.
    test::AddWmiClass(
        machine, u"root\\CIMV2",
        WmiClass{u"IA_ASF_OOBAlertService",
                 {{u"Name", kString, true, {}},
                  {u"SupportedAdapters", kString | kFlagArray, false, {}},
                  {u"SelectedAdapter", kString, false, {}},
                  {u"Enable", kBoolean, false, {}},
                  {u"DoApplyAndConfig", kBoolean, false, {}},
                  {u"SupportedFunctions", kString | kFlagArray, false, {}},
                  {u"EnabledFunctions", kString | kFlagArray, false, {}},
                  {u"AlertDestination", kString, false, {}}},
                 {},
                 {test::Instance({Variant::Bstr(u"IA_ASF_OOBAlertService"),
                                  test::StringArray({u"{6C1D5B7E-90A4-4C1B-8E2F-7A3D2B8F4C11}"}),
                                  Variant::Bstr(u"{6C1D5B7E-90A4-4C1B-8E2F-7A3D2B8F4C11}"),
                                  Variant::Bool(false), Variant::Bool(false),
                                  test::StringArray(kSupportedFunctions), test::StringArray({}),
                                  Variant::Bstr(u"0.0.0.0")})}});
    // The RSP instance starts with all three keys empty.
    test::AddWmiClass(
        machine, u"root\\CIMV2",
        WmiClass{u"IA_ASF_RSP",
                 {{u"Name", kString, true, {}},
                  {u"RSPGenerationKey", kString, false, {}},
                  {u"RSPAdministratorKey", kString, false, {}},
                  {u"RSPOperatorKey", kString, false, {}},
                  {u"DoApplyAndConfig", kBoolean, false, {}}},
                 {},
                 {test::Instance({Variant::Bstr(u"IA_ASF_RSP"), Variant::Bstr(u""),
                                  Variant::Bstr(u""), Variant::Bstr(u""), Variant::Bool(false)})}});
}

struct IntelChoice {
    std::u16string name;
    std::u16string wmiClass;
    std::u16string wmiPropName;
    std::u16string type;
    std::u16string guid;
    std::u16string column;
    std::u16string value;
    // Each enabled function reads back as its own row, so an array property expects several values
    // where the others expect one.
    std::vector<std::u16string> read;  // what a get gives, one value per row
    bool secret = false;
    bool array = false;
};

std::vector<IntelChoice> RandomIntelSet(std::mt19937& random) {
    std::vector<IntelChoice> choices;
    // As in the DASH draw, an empty choice is drawn again, so every set has at least one property.
    while (choices.empty()) {
        if (Below(random, 2) == 0) {
            const bool enable = Below(random, 2) == 0;
            choices.push_back({u"i.Enable",
                               u"IA_ASF_OOBAlertService",
                               u"Enable",
                               u"bool",
                               kEnableClass,
                               u"c0",
                               enable ? u"True" : u"False",
                               {enable ? u"1" : u"0"}});
        }
        if (Below(random, 2) == 0) {
            std::u16string address;
            // Four octets, each from 0 to 255, joined by dots; the address reads back unchanged.
            for (int i = 0; i < 4; ++i) {
                address += (i == 0 ? u"" : u".") + FromUtf8(std::to_string(Below(random, 256)));
            }
            choices.push_back({u"i.AlertDestination",
                               u"IA_ASF_OOBAlertService",
                               u"AlertDestination",
                               u"string",
                               kDestinationClass,
                               u"c0",
                               address,
                               {address}});
        }
        if (Below(random, 2) == 0) {
            std::vector<std::u16string> functions;
            for (const std::u16string& function : kSupportedFunctions) {
                if (Below(random, 2) == 0) {
                    functions.push_back(function);
                }
            }
            // When no function was drawn, one is picked at random, so the set never sends an empty
            // list.
            if (functions.empty()) {
                functions.push_back(kSupportedFunctions[Below(random, 4)]);
            }
            // The shuffled order is both the comma-joined value sent and the row order expected
            // back; for example, "ASF Reset,ASF Power Up" is expected as two rows in that order.
            std::shuffle(functions.begin(), functions.end(), random);
            std::u16string value;
            for (const std::u16string& function : functions) {
                value += (value.empty() ? u"" : u",") + function;
            }
            IntelChoice choice{u"i.EnabledFunctions",
                               u"IA_ASF_OOBAlertService",
                               u"EnabledFunctions",
                               u"string",
                               kFunctionsClass,
                               u"c0",
                               value,
                               functions};
            choice.array = true;
            choices.push_back(choice);
        }
        const std::u16string keys[] = {u"RSPGenerationKey", u"RSPAdministratorKey",
                                       u"RSPOperatorKey"};
        for (size_t i = 0; i < 3; ++i) {
            if (Below(random, 2) == 0) {
                const std::u16string key = RandomText(random, 1, 20);
                // Keys are 1 to 20 characters of printable ASCII, sent as plain text; each key's
                // column is c0, c1 or c2 by its place in keys.
                IntelChoice choice{u"i." + keys[i],
                                   u"IA_ASF_RSP",
                                   keys[i],
                                   u"string",
                                   kRspClass,
                                   u"c" + FromUtf8(std::to_string(i)),
                                   key,
                                   {key}};
                choice.secret = true;
                choices.push_back(choice);
            }
        }
    }
    return choices;
}

std::u16string IntelProperty(const IntelChoice& choice, bool withValue) {
    std::u16string element = u"<property name=\"" + choice.name +
                             u"\" adapter=\"intel\" wmiNamespace=\"root/CIMV2\" wmiClassName=\"" +
                             choice.wmiClass + u"\" wmiPropName=\"" + choice.wmiPropName +
                             u"\" invClassGuid=\"" + choice.guid + u"\" invColumn=\"" +
                             choice.column + u"\"";
    // The array marker goes into both the set and the get form, so the get also reads the property
    // as an array.
    if (choice.array) {
        element += u" wmiArray=\"true\"";
    }
    if (withValue) {
        element += u" wmiDataType=\"" + choice.type + u"\" value=\"" +
                   EscapeAttribute(choice.value) + u"\"";
    }
    return element + u"/>";
}

// What an Intel ASF set writes through WMI, a get of the same properties reads back; the RSP
// keys, which a get conceals, decrypt to the keys set.
TEST(IntelSetProperties, GetReadsBackWhatWasSet) {
    for (uint32_t seed = 0; seed < 30; ++seed) {
        std::mt19937 random(seed);
        const std::vector<IntelChoice> choices = RandomIntelSet(random);
        std::string names;
        for (const IntelChoice& choice : choices) {
            names += " " + ToUtf8(choice.name) + "=" + ToUtf8(choice.value);
        }
        SCOPED_TRACE("seed " + std::to_string(seed) + ":" + names);
        // A fresh PC and processor for each seed, so no WMI state from one case reaches the next.
        test::TestPc pc;
        pc.SetTraceLevel(4);
        AddIntelProvider(pc.machine);
        TaskProcessor processor({}, false);

        std::u16string setProperties;
        std::u16string getProperties;
        for (const IntelChoice& choice : choices) {
            setProperties += IntelProperty(choice, true);
            getProperties += IntelProperty(choice, false);
        }
        const std::u16string text =
            u"<taskSet name=\"Set ASF\" taskGuid=\"g\" instanceGuid=\"i\">"
            u"<schema>" +
            setProperties + u"</schema></taskSet>";
        std::unique_ptr<platform::XmlDomDocument> document = Load(text);
        // The detected type is not checked; the task's schema section is loaded before taskSet
        // runs, as RunGet does for taskGet.
        processor.DetectTaskType(*document);
        processor.GetSchema().LoadSection(text, u"taskSet");
        std::unique_ptr<platform::XmlDomNodeList> nodes;
        // Only the properties marked for the Intel adapter go to taskSet, here all of them.
        document->SelectNodes(u"taskSet/schema/property[@adapter='intel']", nodes);
        CCombinedEvent setEvent;
        EXPECT_TRUE(processor.taskSet(*nodes, kVendorIntel, setEvent).allWritten);

        const std::u16string body = RunGet(processor, getProperties, kVendorIntel);
        for (const IntelChoice& choice : choices) {
            SCOPED_TRACE(ToUtf8(choice.name));
            std::vector<std::u16string> read = ColumnValues(body, choice.guid, choice.column);
            if (choice.secret) {
                // A secret must come back encrypted, never as the plain key, and each value is
                // replaced by its decryption before the whole list is compared.
                for (std::u16string& value : read) {
                    EXPECT_NE(value, choice.value);
                    value = processor.DecryptString(value);
                }
            }
            EXPECT_EQ(read, choice.read) << ToUtf8(body);
        }
    }
}

}  // namespace
}  // namespace orbhelm
