/*
 * Reads a machine folder's heci.json into a ManagementEngine, checking each field's keys, type and
 * range and reporting a bad one through that field's Fail. LoadManagementEngine walks the
 * top-level keys and hands each part to a helper. DriverVersionOf reads the dotted version,
 * AmtFactsOf reads the PTHI answers, GuidOf reads client GUIDs and FaultOf reads each fault with
 * help from CommandOf and OrdinalOf. Absent parts get defaults: one interface at a fixed path, a
 * fixed driver version, and a watchdog client plus, when AMT facts are given, a PTHI client.
 */
#include <limits>
#include <set>

#include "common/text.h"
#include "platform/host/machine/json_field.h"
#include "platform/host/machine/machine_folder.h"

namespace orbhelm::platform::host {

namespace {

// The interface used when heci.json has no interfaces key; it carries no detail or open error.
constexpr char16_t kDefaultInterfacePath[] =
    u"\\\\?\\pci#ven_8086&dev_2a44&subsys_00000000&rev_07#3&21436425&0&18#{e2d1ff34-3458-49a9-88da-8e6915ce9be5}";
constexpr HeciDriverVersion kDefaultDriverVersion = {6, 0, 0, 1179};
constexpr uint32_t kDefaultPthiMessageLength = 5120;
constexpr uint32_t kDefaultWatchdogMessageLength = 16;

// Single-byte firmware text: printable ASCII of at most `maximum` bytes.
std::string FirmwareText(const JsonField& field, size_t maximum) {
    // Each UTF-16 unit must lie in 0x20 to 0x7E, so every unit becomes exactly one byte and the
    // limit counts characters and bytes alike. A 21-character description is refused against the
    // maximum of 20.
    std::u16string text = field.Text();
    std::string bytes;
    for (char16_t c : text) {
        if (c < 0x20 || c > 0x7E) {
            field.Fail("expected printable ASCII text");
        }
        bytes.push_back(static_cast<char>(c));
    }
    if (bytes.size() > maximum) {
        field.Fail("longer than " + std::to_string(maximum) + " bytes");
    }
    return bytes;
}

// Accepts only the 38-unit braced form that ParseGuid reads, with hex letters in either case.
Guid GuidOf(const JsonField& field) {
    std::optional<Guid> guid = ParseGuid(field.Text());
    if (!guid) {
        field.Fail("expected a GUID such as \"{12F80028-B4B7-4B2D-ACA8-46E0FF65814C}\"");
    }
    return *guid;
}

// Any 32-bit value from 1 upward, so an error given in the file is never zero.
Status WindowsError(const JsonField& field) {
    return static_cast<Status>(field.Integer(1, 0xFFFFFFFF));
}

HeciDriverVersion DriverVersionOf(const JsonField& field) {
    std::u16string text = field.Text();
    uint32_t parts[4] = {};
    size_t part = 0;
    size_t digits = 0;
    bool valid = true;
    for (char16_t c : text) {
        if (c == u'.' && digits > 0 && part < 3) {
            ++part;
            digits = 0;
        } else if (c >= u'0' && c <= u'9' && digits < 5) {
            parts[part] = parts[part] * 10 + (c - u'0');
            ++digits;
        } else {
            valid = false;
        }
    }
    if (!valid || part != 3 || digits == 0 || parts[0] > 255 || parts[1] > 255 || parts[2] > 255 ||
        parts[3] > 65535) {
        field.Fail("expected major.minor.hotfix.build, each 0 to 255 and the build 0 to 65535");
    }
    return {static_cast<uint8_t>(parts[0]), static_cast<uint8_t>(parts[1]),
            static_cast<uint8_t>(parts[2]), static_cast<uint16_t>(parts[3])};
}

// Every key is optional, and whatever is absent stays empty or zero.
AmtFacts AmtFactsOf(const JsonField& field) {
    field.Object(
        {"biosVersion", "codeVersions", "provisioningState", "setupAuditRecord", "comment"});
    AmtFacts facts;
    if (field.Has("biosVersion")) {
        facts.biosVersion = FirmwareText(field["biosVersion"], 64);
    }
    if (field.Has("codeVersions")) {
        JsonField list = field["codeVersions"];
        if (list.Array().size() > 50) {
            list.Fail("more than 50 entries");
        }
        for (size_t i = 0; i < list.Array().size(); ++i) {
            JsonField entry = list.At(i);
            entry.Object({"description", "version"});
            facts.codeVersions.push_back(
                {FirmwareText(entry["description"], 20), FirmwareText(entry["version"], 19)});
        }
    }
    if (field.Has("provisioningState")) {
        facts.provisioningState =
            static_cast<uint32_t>(field["provisioningState"].Integer(0, 0xFFFFFFFF));
    }
    if (field.Has("setupAuditRecord")) {
        JsonField record = field["setupAuditRecord"];
        record.Object({"fixedPart", "provisioningServer"});
        if (record.Has("fixedPart")) {
            // A shorter hex string fills the record from its start and leaves the rest zero, so 10
            // given bytes set bytes 0 to 9 of the 155.
            std::vector<uint8_t> fixedPart = record["fixedPart"].HexBytes();
            if (fixedPart.size() > facts.auditRecordFixedPart.size()) {
                record["fixedPart"].Fail("longer than 155 bytes");
            }
            std::copy(fixedPart.begin(), fixedPart.end(), facts.auditRecordFixedPart.begin());
        }
        if (record.Has("provisioningServer")) {
            facts.provisioningServer = FirmwareText(record["provisioningServer"], 255);
        }
    }
    return facts;
}

// A request code is given either as a number or as the name of one of the three answers the PTHI
// client knows; any other text is refused.
uint32_t CommandOf(const JsonField& field) {
    if (field.value().is_number_integer()) {
        return static_cast<uint32_t>(field.Integer(0, 0xFFFFFFFF));
    }
    std::u16string name = field.Text();
    if (name == u"codeVersions") {
        return pthi_command::kCodeVersions;
    }
    if (name == u"provisioningState") {
        return pthi_command::kProvisioningState;
    }
    if (name == u"setupAuditRecord") {
        return pthi_command::kSetupAuditRecord;
    }
    field.Fail("expected codeVersions, provisioningState, setupAuditRecord or a request code");
}

// A count from 1, or "every" (nothing).
std::optional<uint32_t> OrdinalOf(const JsonField& field) {
    // The string every is tested first, so it never reaches the integer test. A count of 0 is
    // refused by the range starting at 1.
    if (field.value().is_string() && field.Text() == u"every") {
        return std::nullopt;
    }
    if (!field.value().is_number_integer()) {
        field.Fail("expected a number from 1 or \"every\"");
    }
    return static_cast<uint32_t>(field.Integer(1, 0xFFFFFFFF));
}

// Looks up the fault's name in a table that gives its kind, what it is keyed on and the key of its
// own value, then builds the list of keys that kind may carry and reads them. For example,
// readFailure allows fault, comment, command, occurrence, error and synchronous, while
// connectTimeout allows fault, comment, client and opening.
HeciFault FaultOf(const JsonField& field) {
    using Kind = HeciFault::Kind;
    enum class When { Opening, Connect, Command };
    struct Shape {
        const char* name;
        Kind kind;
        When when;
        const char* parameter;  // the fault's own value, or null
    };
    static const Shape kShapes[] = {
        {"shortVersionAnswer", Kind::ShortVersionAnswer, When::Opening, "bytes"},
        {"connectFailure", Kind::ConnectFailure, When::Connect, "error"},
        {"connectTimeout", Kind::ConnectTimeout, When::Connect, nullptr},
        {"writeTimeout", Kind::WriteTimeout, When::Command, nullptr},
        {"readTimeout", Kind::ReadTimeout, When::Command, nullptr},
        {"readFailure", Kind::ReadFailure, When::Command, "error"},
        {"emptyAnswer", Kind::EmptyAnswer, When::Command, nullptr},
        {"commandCode", Kind::CommandCode, When::Command, "code"},
        {"reservedField", Kind::ReservedField, When::Command, "reserved"},
        {"status", Kind::StatusField, When::Command, "status"},
        {"lengthField", Kind::LengthField, When::Command, "length"},
        {"codeVersionsCount", Kind::CodeVersionsCount, When::Command, "count"},
        {"rawAnswer", Kind::RawAnswer, When::Command, "hex"},
    };
    std::u16string name = field["fault"].Text();
    const Shape* shape = nullptr;
    for (const Shape& candidate : kShapes) {
        if (name == FromUtf8(candidate.name)) {
            shape = &candidate;
        }
    }
    if (shape == nullptr) {
        field["fault"].Fail("unknown fault " + Quoted(ToUtf8(name)));
    }
    std::vector<std::string_view> allowed = {"fault", "comment"};
    switch (shape->when) {
        case When::Opening:
            allowed.push_back("opening");
            break;
        case When::Connect:
            allowed.insert(allowed.end(), {"client", "opening"});
            break;
        case When::Command:
            allowed.insert(allowed.end(), {"command", "occurrence"});
            break;
    }
    if (shape->parameter != nullptr) {
        allowed.push_back(shape->parameter);
    }
    if (shape->kind == Kind::ReadFailure) {
        allowed.push_back("synchronous");
    }
    // Object is given exactly the keys this kind may carry, so a key that belongs to another kind,
    // such as client on a command fault, is not accepted as one of them.
    field.Object(allowed);

    HeciFault fault;
    fault.kind = shape->kind;
    // An opening fault reads opening whether or not it is given, while a connect fault reads it
    // only when present. When left empty, the fault applies to every opening.
    if (shape->when == When::Opening || field.Has("opening")) {
        fault.opening = OrdinalOf(field["opening"]);
    }
    if (shape->when == When::Connect) {
        // Connect faults always read client, so each one is tied to a single firmware client.
        fault.client = GuidOf(field["client"]);
    }
    if (shape->when == When::Command) {
        // The entry count exists in one answer only, which need not be named.
        fault.command = shape->kind == Kind::CodeVersionsCount && !field.Has("command")
                            ? pthi_command::kCodeVersions
                            : CommandOf(field["command"]);
        // An explicit command on a codeVersionsCount fault must still be the code-versions
        // request, whether it is written as its name or as its number.
        if (shape->kind == Kind::CodeVersionsCount &&
            fault.command != pthi_command::kCodeVersions) {
            field["command"].Fail("the entry count belongs to the codeVersions answer");
        }
        // Without occurrence the field stays empty, so the fault applies every time the command is
        // sent.
        if (field.Has("occurrence")) {
            fault.occurrence = OrdinalOf(field["occurrence"]);
        }
    }
    switch (fault.kind) {
        case Kind::ShortVersionAnswer:
            // Limited to 4 bytes, because the version answer under this fault must be shorter than
            // 5.
            fault.bytes = static_cast<uint32_t>(field["bytes"].Integer(0, 4));
            break;
        case Kind::ConnectFailure:
            // Without error, a connect failure reports kDeviceNotConnected, while a read failure
            // below falls back to kGenFailure.
            fault.error =
                field.Has("error") ? WindowsError(field["error"]) : error::kDeviceNotConnected;
            break;
        case Kind::ReadFailure:
            fault.error = field.Has("error") ? WindowsError(field["error"]) : error::kGenFailure;
            fault.synchronous = field.Has("synchronous") && field["synchronous"].Bool();
            break;
        case Kind::ReservedField:
            fault.value = static_cast<uint32_t>(field["reserved"].Integer(0, 0xFFFF));
            break;
        case Kind::CommandCode:
        case Kind::StatusField:
        case Kind::LengthField:
        case Kind::CodeVersionsCount:
            // These four kinds read the key named in the table, for example code for commandCode
            // and count for codeVersionsCount.
            fault.value = static_cast<uint32_t>(field[shape->parameter].Integer(0, 0xFFFFFFFF));
            break;
        case Kind::RawAnswer:
            fault.answer = field["hex"].HexBytes();
            break;
        // The three timeout kinds and emptyAnswer carry no value of their own.
        default:
            break;
    }
    return fault;
}

}  // namespace

// Fills engine from the root object of heci.json and replaces its interfaces, clients and faults
// on each call. driverInstalled is true unless driver is given as false.
void LoadManagementEngine(const JsonField& root, ManagementEngine& engine) {
    root.Object({"driver", "interfaces", "driverVersion", "clients", "amt", "faults", "comment"});
    engine.driverInstalled = !root.Has("driver") || root["driver"].Bool();
    engine.interfaces.clear();
    if (root.Has("interfaces")) {
        JsonField list = root["interfaces"];
        for (size_t i = 0; i < list.Array().size(); ++i) {
            JsonField item = list.At(i);
            item.Object({"path", "detailError", "openError", "comment"});
            // The path is read first and must be non-empty; detailError and openError stay at
            // success unless given.
            HeciInterface entry{item["path"].Text()};
            if (entry.path.empty()) {
                item["path"].Fail("expected a device path");
            }
            if (item.Has("detailError")) {
                entry.detailError = WindowsError(item["detailError"]);
            }
            if (item.Has("openError")) {
                entry.openError = WindowsError(item["openError"]);
            }
            engine.interfaces.push_back(std::move(entry));
        }
    } else {
        // With no interfaces key there is one default interface, whereas an empty array leaves
        // none.
        engine.interfaces.push_back({kDefaultInterfacePath});
    }
    engine.driverVersion =
        root.Has("driverVersion") ? DriverVersionOf(root["driverVersion"]) : kDefaultDriverVersion;
    // The AMT facts are read before the clients because the default client list depends on whether
    // they are present.
    if (root.Has("amt")) {
        engine.amt = AmtFactsOf(root["amt"]);
    }
    engine.clients.clear();
    if (root.Has("clients")) {
        JsonField list = root["clients"];
        for (size_t i = 0; i < list.Array().size(); ++i) {
            JsonField item = list.At(i);
            item.Object({"guid", "maxMessageLength", "protocolVersion", "comment"});
            // maxMessageLength is required and must lie between 1 and the largest int32_t.
            // protocolVersion stays at 1 unless given as a value from 0 to 255.
            FirmwareClient client{GuidOf(item["guid"]),
                                  static_cast<uint32_t>(item["maxMessageLength"].Integer(
                                      1, std::numeric_limits<int32_t>::max()))};
            if (item.Has("protocolVersion")) {
                client.protocolVersion =
                    static_cast<uint8_t>(item["protocolVersion"].Integer(0, 255));
            }
            engine.clients.push_back(client);
        }
    } else {
        // By default there is the watchdog client with 16-byte messages, and the PTHI client with
        // 5120-byte messages only when amt was given.
        engine.clients.push_back({kWatchdogClient, kDefaultWatchdogMessageLength});
        if (engine.amt) {
            engine.clients.push_back({kPthiClient, kDefaultPthiMessageLength});
        }
    }
    engine.faults.clear();
    if (root.Has("faults")) {
        JsonField list = root["faults"];
        for (size_t i = 0; i < list.Array().size(); ++i) {
            engine.faults.push_back(FaultOf(list.At(i)));
        }
    }
}

}  // namespace orbhelm::platform::host
