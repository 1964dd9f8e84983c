// A call that the fault plan fails answers the error the real call gives on a damaged or
// locked-down PC, hands nothing out, changes nothing, and is counted once: the same call made
// again succeeds.
#include <gtest/gtest.h>

#include <functional>

#include "common/text.h"
#include "platform/agent_event_object.h"
#include "platform/agent_extension_abi.h"
#include "platform/host/host_agent_extension.h"
#include "platform/host/host_bmapi.h"
#include "platform/host/machine/wmi_file.h"
#include "support/management_engine.h"
#include "support/test_pc.h"

namespace orbhelm::platform::host {
namespace {

// The next call counted fails.
void FailNextCall(Machine& machine) { machine.faults.FailCall(machine.faults.count() + 1); }

// One call, made with fresh outputs each time; true when it handed nothing out and changed
// nothing that the test can see.
template <typename Result>
struct Case {
    // The name the fault plan records for the failed call; ExpectFailsOnceEach string-compares it
    // with machine.faults.failed(), so it must match exactly. Two cases may share a name, as
    // "CoCreateInstance" does for the locator and for the date-time object.
    const char* call;
    Result error;  // when it fails
    // The answer the second, unfailed call gives. It is not always plain success: a size query
    // with no buffer answers kInsufficientBuffer, and an overlapped request answers kIoPending.
    Result success;
    // Makes the call once and sets the flag on every path. It is run twice per case, but only the
    // flag from the failed first run is checked, which is why most cases write "Succeeded(hr) ||
    // ..." and let a success pass.
    std::function<Result(bool& untouched)> make;
};

// Runs each case in list order on one machine. It arms one fault, expects the error with nothing
// handed out and the plan naming this call, then repeats the call unarmed and expects success.
// That success shows the fault was spent on a single call. Whatever a case's successful second
// call changes stays in place for the cases after it.
template <typename Result>
void ExpectFailsOnceEach(Machine& machine, const std::vector<Case<Result>>& cases) {
    for (const Case<Result>& c : cases) {
        // Several cases share a call name, so the trace tells which iteration a failure belongs to
        // only by its name and position in the output.
        SCOPED_TRACE(c.call);
        // Arms count()+1, so the fault lands on whatever counted call comes next. If make reached
        // another counted call before the target, the name check below would report it.
        FailNextCall(machine);
        bool untouched = false;
        EXPECT_EQ(c.make(untouched), c.error);
        EXPECT_TRUE(untouched);
        // failed() is null when no counted call took the fault; the assert stops the test before
        // the name and success checks run on a fault that never fired.
        ASSERT_NE(machine.faults.failed(), nullptr);
        EXPECT_STREQ(machine.faults.failed(), c.call);
        // No fault is armed now, so this run must give the success answer, which proves the
        // earlier failure was counted once.
        EXPECT_EQ(c.make(untouched), c.success);
    }
}

// Holds one class in root\CIMV2, with key Id, a uint16 Level, a method Apply whose output is a
// uint32 ReturnValue, and one instance with Id 1. These are the targets of the GetObject,
// CreateInstanceEnum, ExecMethod and enumeration steps below.
constexpr char kRepository[] = R"({
  "namespaces": {
    "root\\CIMV2": {
      "classes": {
        "Settings": {
          "properties": { "Id": { "type": "uint32", "key": true },
                          "Level": { "type": "uint16" } },
          "methods": { "Apply": { "outputs": { "ReturnValue": { "type": "uint32" } } } },
          "instances": [ { "Id": 1, "Level": 1 } ]
        }
      }
    }
  }
})";

TEST(PlatformCallFaults, WmiCallsFailAsWmiDoes) {
    test::TestPc pc;
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("orbhelm-wmi-faults-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    JsonFile file{folder / "wmi.json", ParseJson(kRepository, folder / "wmi.json")};
    // Everything the test later uses must be in pc.machine.wmi once this returns, because the
    // folder is deleted on the next line.
    LoadWmiFile(file.Root(), *FolderFiles::Open(folder), pc.machine.wmi);
    std::filesystem::remove_all(folder);
    pc.machine.wmi.dateTimeRegistered = true;

    std::unique_ptr<WbemLocator> locator;
    // The locator, services and instance are made before any fault is armed. The cases reuse them,
    // so a failed case never has to rebuild them.
    ASSERT_EQ(wmi().CreateLocator(wbem::kLocatorContext, locator), hresult::kOk);
    std::unique_ptr<WbemServices> services;
    ASSERT_EQ(locator->ConnectServer(u"root\\CIMV2", services), hresult::kOk);
    std::unique_ptr<WbemClassObject> instance;
    ASSERT_EQ(services->GetObject(u"Settings.Id=1", 0, instance), hresult::kOk);
    // Changes Level on the fetched object only; the PutInstance case writes this object back and
    // watches pc.machine.wmi.changed for the effect.
    ASSERT_EQ(instance->Put(u"Level", Variant::I4(2), 0), hresult::kOk);

    const std::vector<Case<HResult>> cases = {
        {"CoCreateInstance", hresult::kOutOfMemory, hresult::kOk,
         [&](bool& untouched) {
             std::unique_ptr<WbemLocator> created;
             HResult hr = wmi().CreateLocator(wbem::kLocatorContext, created);
             // A locator handed out alongside the error would make this false.
             untouched = !created;
             return hr;
         }},
        {"IWbemLocator::ConnectServer", wbem::kAccessDenied, hresult::kOk,
         [&](bool& untouched) {
             std::unique_ptr<WbemServices> connected;
             HResult hr = locator->ConnectServer(u"root\\CIMV2", connected);
             untouched = !connected;
             return hr;
         }},
        {"CoSetProxyBlanket", hresult::kOutOfMemory, hresult::kOk,
         [&](bool& untouched) {
             // SetProxyBlanket hands nothing out and changes no state the test reads, so only its
             // error and recorded name are checked.
             untouched = true;
             return services->SetProxyBlanket(wbem::kAuthnWinNt, wbem::kAuthzNone,
                                              wbem::kAuthnLevelCall, wbem::kImpLevelImpersonate,
                                              wbem::kEoacNone);
         }},
        {"IWbemServices::CreateInstanceEnum", wbem::kFailed, hresult::kOk,
         [&](bool& untouched) {
             std::unique_ptr<EnumWbemClassObject> enumerator;
             HResult hr = services->CreateInstanceEnum(u"Settings", 0, enumerator);
             untouched = !enumerator;
             return hr;
         }},
        {"IWbemServices::GetObject", wbem::kFailed, hresult::kOk,
         [&](bool& untouched) {
             std::unique_ptr<WbemClassObject> object;
             HResult hr = services->GetObject(u"Settings.Id=1", 0, object);
             untouched = !object;
             return hr;
         }},
        {"IWbemServices::PutInstance", wbem::kAccessDenied, hresult::kOk,
         [&](bool& untouched) {
             HResult hr = services->PutInstance(*instance, 0);
             // A failed PutInstance must leave the machine's changed flag false. The unfailed call
             // may set it, and that is allowed by the Succeeded short-circuit.
             untouched = hresult::Succeeded(hr) || !pc.machine.wmi.changed;
             return hr;
         }},
        {"IWbemServices::ExecMethod", wbem::kAccessDenied, hresult::kOk,
         [&](bool& untouched) {
             std::unique_ptr<WbemClassObject> output;
             HResult hr = services->ExecMethod(u"Settings.Id=1", u"Apply", 0, output);
             untouched = !output;
             return hr;
         }},
        {"CoCreateInstance", hresult::kOutOfMemory, hresult::kOk,
         [&](bool& untouched) {
             std::unique_ptr<SWbemDateTime> dateTime;
             HResult hr = wmi().CreateDateTime(dateTime);
             untouched = !dateTime;
             return hr;
         }},
    };
    ExpectFailsOnceEach(pc.machine, cases);

    // An enumeration that fails on its way leaves the object, and goes on afterwards.
    std::unique_ptr<EnumWbemClassObject> enumerator;
    ASSERT_EQ(services->CreateInstanceEnum(u"Settings", 0, enumerator), hresult::kOk);
    FailNextCall(pc.machine);
    std::unique_ptr<WbemClassObject> object;
    // The repository holds a single instance, so the object returned by the next Next shows that
    // the failed call did not use it up.
    EXPECT_EQ(enumerator->Next(wbem::kInfinite, object), wbem::kFailed);
    EXPECT_FALSE(object);
    EXPECT_EQ(enumerator->Next(wbem::kInfinite, object), hresult::kOk);
    EXPECT_TRUE(object);
}

TEST(PlatformCallFaults, AgentEventObjectCallsFailAsCrossProcessComDoes) {
    test::TestPc pc;
    // The agent event client must be registered for the CoCreateInstance below, and for the same
    // call in the cases, to succeed.
    pc.machine.agent.eventObjectRegistered = true;
    std::unique_ptr<ComInterface> unknown;
    ASSERT_EQ(
        com().CoCreateInstance(kClsidAgentEventClient, kClassContextAll, kIidUnknown, unknown),
        hresult::kOk);
    std::unique_ptr<ComInterface> sender;
    // The sender interface is taken before any fault so that the SendEvent case has something to
    // call through.
    ASSERT_EQ(unknown->QueryInterface(kIidAgentEventSender, sender), hresult::kOk);

    const std::vector<Case<HResult>> cases = {
        {"CoInitialize", hresult::kOutOfMemory, hresult::kOk,
         [&](bool& untouched) {
             untouched = true;
             HResult hr = com().CoInitialize();
             // Uninitialize is paired only with a successful CoInitialize, so the successful
             // second run does not leave COM initialized for the later cases.
             if (hresult::Succeeded(hr)) {
                 com().CoUninitialize();
             }
             return hr;
         }},
        {"CoCreateInstance", hresult::kServerExecFailure, hresult::kOk,
         [&](bool& untouched) {
             std::unique_ptr<ComInterface> created;
             HResult hr = com().CoCreateInstance(kClsidAgentEventClient, kClassContextAll,
                                                 kIidUnknown, created);
             untouched = !created;
             return hr;
         }},
        {"OleRun", hresult::kRpcServerUnavailable, hresult::kOk,
         [&](bool& untouched) {
             untouched = true;
             // OleRun on the object made before the cases; it hands nothing out, so only the error
             // and name are checked.
             return com().OleRun(*unknown);
         }},
        {"IUnknown::QueryInterface", hresult::kRpcServerUnavailable, hresult::kOk,
         [&](bool& untouched) {
             std::unique_ptr<ComInterface> client;
             HResult hr = unknown->QueryInterface(kIidAgentEventClient, client);
             untouched = !client;
             return hr;
         }},
        {"IAgentEventSender::SendEvent", hresult::kRpcServerUnavailable, hresult::kOk,
         [&](bool& untouched) {
             // The outbox size before the call; a failed SendEvent must not add an event.
             size_t before = pc.machine.outbox.events().size();
             HResult hr = sender->CallWithTwoStrings(kSendEventEntry, u"Class", u"<Body/>");
             untouched = hresult::Succeeded(hr) || pc.machine.outbox.events().size() == before;
             return hr;
         }},
    };
    ExpectFailsOnceEach(pc.machine, cases);
}

TEST(PlatformCallFaults, XmlDomCallsThatAllocateFailOutOfMemory) {
    test::TestPc pc;
    std::unique_ptr<XmlDomDocument> document;
    ASSERT_EQ(xmlDom().CreateDocument(kClsidDomDocument, kClassContextAll, document), hresult::kOk);
    bool parsed = false;
    // Later checks compare the whole document XML with this text, and then with it carrying x="1"
    // and a child c.
    ASSERT_EQ(document->LoadXml(u"<a><b>text</b></a>", parsed), hresult::kOk);
    // Each load makes a new tree: the element of the one loaded last.
    auto Root = [&] {
        std::unique_ptr<XmlDomElement> root;
        EXPECT_EQ(document->GetDocumentElement(root), hresult::kOk);
        return root;
    };
    std::unique_ptr<XmlDomElement> spare;
    // The spare element is never appended, so the put_text case can see its effect only through
    // the element's own GetText and not in the document XML.
    ASSERT_EQ(document->CreateElement(u"spare", spare), hresult::kOk);
    // Serializes the whole document. It is used by the untouched checks and by the final appending
    // checks.
    auto Xml = [&] {
        std::u16string xml;
        EXPECT_EQ(document->GetXml(xml), hresult::kOk);
        return xml;
    };

    const std::vector<Case<HResult>> cases = {
        {"CoCreateInstance", hresult::kOutOfMemory, hresult::kOk,
         [&](bool& untouched) {
             std::unique_ptr<XmlDomDocument> created;
             HResult hr = xmlDom().CreateDocument(kClsidDomDocument, kClassContextAll, created);
             untouched = !created;
             return hr;
         }},
        {"CLSIDFromProgID", static_cast<HResult>(0x800401F3), hresult::kOk,
         [&](bool& untouched) {
             // Starts value-initialized; a failed lookup must leave it equal to Guid{}.
             Guid clsid{};
             HResult hr = xmlDom().ClassFromProgId(kXmlDomProgId, clsid);
             untouched = hresult::Succeeded(hr) || clsid == Guid{};
             return hr;
         }},
        {"IXMLDOMDocument::loadXML", hresult::kOutOfMemory, hresult::kOk,
         [&](bool& untouched) {
             bool successful = false;
             HResult hr = document->LoadXml(u"<a><b>text</b></a>", successful);
             // A failed loadXML must report nothing parsed and keep the earlier tree. The
             // successful second run reloads the same text, so later cases see a fresh tree with
             // identical XML.
             untouched = hresult::Succeeded(hr) || (!successful && Xml() == u"<a><b>text</b></a>");
             return hr;
         }},
        {"IXMLDOMNode::selectNodes", hresult::kOutOfMemory, hresult::kOk,
         [&](bool& untouched) {
             std::unique_ptr<XmlDomNodeList> list;
             HResult hr = document->SelectNodes(u"a/b", list);
             untouched = hresult::Succeeded(hr) || !list;
             return hr;
         }},
        {"IXMLDOMNode::selectSingleNode", hresult::kOutOfMemory, hresult::kOk,
         [&](bool& untouched) {
             std::unique_ptr<XmlDomNode> node;
             HResult hr = document->SelectSingleNode(u"a/b", node);
             untouched = hresult::Succeeded(hr) || !node;
             return hr;
         }},
        {"IXMLDOMNode::get_xml", hresult::kOutOfMemory, hresult::kOk,
         [&](bool& untouched) {
             // A failed get_xml must not write into the out string, so it still reads "kept".
             std::u16string xml = u"kept";
             HResult hr = Root()->GetXml(xml);
             untouched = hresult::Succeeded(hr) || xml == u"kept";
             return hr;
         }},
        {"IXMLDOMElement::setAttribute", hresult::kOutOfMemory, hresult::kOk,
         [&](bool& untouched) {
             // The unfailed second run adds x="1" to the root. That attribute stays for the
             // appending checks at the end.
             HResult hr = Root()->SetAttribute(u"x", Variant::I4(1));
             untouched = hresult::Succeeded(hr) || Xml() == u"<a><b>text</b></a>";
             return hr;
         }},
        {"IXMLDOMNode::put_text", hresult::kOutOfMemory, hresult::kOk,
         [&](bool& untouched) {
             HResult hr = spare->SetText(u"new");
             std::u16string text;
             // The status of GetText is not checked; only the text it leaves is, and after a
             // failed put_text it must be empty.
             spare->GetText(text);
             untouched = hresult::Succeeded(hr) || text.empty();
             return hr;
         }},
    };
    ExpectFailsOnceEach(pc.machine, cases);

    // A new element, and its appending, fail without touching the tree.
    FailNextCall(pc.machine);
    std::unique_ptr<XmlDomElement> element;
    // A failed CreateElement hands out no element; the next call makes the element for real.
    EXPECT_EQ(document->CreateElement(u"c", element), hresult::kOutOfMemory);
    EXPECT_FALSE(element);
    ASSERT_EQ(document->CreateElement(u"c", element), hresult::kOk);
    std::unique_ptr<XmlDomElement> root = Root();
    FailNextCall(pc.machine);
    // A failed AppendChild leaves the document as the cases left it: with x="1" from the
    // setAttribute case and no c child.
    EXPECT_EQ(root->AppendChild(*element), hresult::kOutOfMemory);
    EXPECT_EQ(Xml(), u"<a x=\"1\"><b>text</b></a>");
    // The same element now appends, which shows the failed attempt did not leave it half-attached.
    EXPECT_EQ(root->AppendChild(*element), hresult::kOk);
    EXPECT_EQ(Xml(), u"<a x=\"1\"><b>text</b><c/></a>");
}

TEST(PlatformCallFaults, DeviceCallsFailAsADamagedDriverMakesThem) {
    test::TestPc pc;
    // Gives the machine the management engine that the setup calls below enumerate and open.
    pc.machine.managementEngine = test::AmtEngine();
    const uint32_t setFlags = device_set_flags::kPresent | device_set_flags::kDeviceInterface;
    std::unique_ptr<DeviceInfoSet> set;
    // The set, interface data, device and event are made unarmed. The detail case reuses data, and
    // the overlapped requests signal event.
    ASSERT_EQ(deviceIo().GetClassDevs(kHeciInterfaceClass, setFlags, set), error::kSuccess);
    DeviceInterfaceData data;
    ASSERT_EQ(set->EnumDeviceInterfaces(kHeciInterfaceClass, 0, data), error::kSuccess);
    std::unique_ptr<Device> device;
    ASSERT_EQ(
        deviceIo().CreateFile(test::kHeciPath, file_access::kGenericRead, 0,
                              file_access::kOpenExisting, file_access::kFlagOverlapped, device),
        error::kSuccess);
    std::unique_ptr<Event> event;
    ASSERT_EQ(deviceIo().CreateEvent(true, false, event), error::kSuccess);
    const ManagementEngine& engine = pc.machine.managementEngine;

    const std::vector<Case<Status>> cases = {
        {"SetupDiGetClassDevsW", error::kNotEnoughMemory, error::kSuccess,
         [&](bool& untouched) {
             std::unique_ptr<DeviceInfoSet> created;
             Status status = deviceIo().GetClassDevs(kHeciInterfaceClass, setFlags, created);
             untouched = !created;
             return status;
         }},
        {"SetupDiEnumDeviceInterfaces", error::kNotEnoughMemory, error::kSuccess,
         [&](bool& untouched) {
             DeviceInterfaceData found;
             Status status = set->EnumDeviceInterfaces(kHeciInterfaceClass, 0, found);
             // On failure found.reserved must still be 0, the sign that nothing was filled in.
             untouched = status == error::kSuccess || found.reserved == 0;
             return status;
         }},
        {"SetupDiGetDeviceInterfaceDetailW", error::kNotEnoughMemory, error::kInsufficientBuffer,
         [&](bool& untouched) {
             uint32_t required = 0;
             // A size query with no buffer: unfailed, it answers kInsufficientBuffer and sets
             // required; failed, it must leave required at 0.
             Status status = set->GetDeviceInterfaceDetail(data, nullptr, 0, &required);
             untouched = status == error::kInsufficientBuffer || required == 0;
             return status;
         }},
        {"CreateFileW", error::kAccessDenied, error::kSuccess,
         [&](bool& untouched) {
             uint32_t handles = engine.activity.openHandles;
             std::unique_ptr<Device> opened;
             Status status = deviceIo().CreateFile(test::kHeciPath, file_access::kGenericRead, 0,
                                                   file_access::kOpenExisting,
                                                   file_access::kFlagOverlapped, opened);
             // If a device came out, the call must have succeeded; otherwise the engine's open
             // handle count must be unchanged, so a failed CreateFile leaves no handle open on the
             // engine.
             untouched =
                 opened ? status == error::kSuccess : engine.activity.openHandles == handles;
             return status;
         }},
        {"CreateEventW", error::kNotEnoughMemory, error::kSuccess,
         [&](bool& untouched) {
             std::unique_ptr<Event> created;
             Status status = deviceIo().CreateEvent(true, false, created);
             untouched = !created;
             return status;
         }},
        {"DeviceIoControl", error::kGenFailure, error::kIoPending,
         [&](bool& untouched) {
             uint8_t version[5] = {};
             Overlapped overlapped;
             overlapped.event = event->handle();
             Status status = device->DeviceIoControl(0x8000E000, nullptr, 0, version,
                                                     sizeof version, overlapped);
             // The unfailed answer is kIoPending because the device is opened overlapped; a failed
             // request must leave overlapped.internal at 0.
             untouched = status == error::kIoPending || overlapped.internal == 0;
             return status;
         }},
    };
    ExpectFailsOnceEach(pc.machine, cases);

    // A request done: the driver may still fail it, and GetOverlappedResult tells so. One that
    // goes on is only incomplete.
    const uint8_t pthi[16] = {0x28, 0x00, 0xF8, 0x12, 0xB7, 0xB4, 0x2D, 0x4B,
                              0xAC, 0xA8, 0x46, 0xE0, 0xFF, 0x65, 0x81, 0x4C};
    uint8_t properties[5] = {};
    Overlapped overlapped;
    overlapped.event = event->handle();
    // A request with 16 input bytes and 5 output bytes goes pending, so its completion can then be
    // failed separately.
    ASSERT_EQ(device->DeviceIoControl(0x8000E004, pthi, 16, properties, 5, overlapped),
              error::kIoPending);
    // Starts at 99; a failed GetOverlappedResult must not write the byte count.
    uint32_t bytes = 99;
    FailNextCall(pc.machine);
    EXPECT_EQ(device->GetOverlappedResult(overlapped, bytes, false), error::kGenFailure);
    EXPECT_EQ(bytes, 99u);
    EXPECT_EQ(device->GetOverlappedResult(overlapped, bytes, false), error::kSuccess);
    // The unfailed result reports all 5 bytes of the output buffer.
    EXPECT_EQ(bytes, 5u);

    uint8_t buffer[64];
    FailNextCall(pc.machine);
    EXPECT_EQ(device->ReadFile(buffer, sizeof buffer, overlapped), error::kGenFailure);
    // The failed ReadFile answered at once; the retry goes pending and is used for the incomplete
    // check.
    ASSERT_EQ(device->ReadFile(buffer, sizeof buffer, overlapped), error::kIoPending);
    FailNextCall(pc.machine);
    uint64_t counted = pc.machine.faults.count();
    // An incomplete answer for a request still in progress is not a counted call, so count() does
    // not move and this answer is not the armed fault.
    EXPECT_EQ(device->GetOverlappedResult(overlapped, bytes, false), error::kIoIncomplete);
    EXPECT_EQ(pc.machine.faults.count(), counted);
    // Cancels the pending read before the write reuses the same overlapped structure.
    EXPECT_EQ(device->CancelIoEx(overlapped), error::kSuccess);

    const uint8_t message[12] = {};
    FailNextCall(pc.machine);
    EXPECT_EQ(device->WriteFile(message, sizeof message, overlapped), error::kGenFailure);
    // The failed write of 12 bytes must leave the engine without any message.
    EXPECT_TRUE(engine.activity.messages.empty());
}

// Searches the export list in order for the ordinal and casts its address to the requested
// function type. The type must match the exported function, since nothing checks it. If no entry
// matches, it records a non-fatal failure naming the ordinal and returns nullptr.
template <typename Function>
Function* Export(const std::vector<StandInExport>& exports, uint16_t ordinal) {
    for (const StandInExport& entry : exports) {
        if (entry.ordinal == ordinal) {
            return reinterpret_cast<Function*>(entry.address);
        }
    }
    ADD_FAILURE() << "no ordinal " << ordinal;
    return nullptr;
}

TEST(PlatformCallFaults, BroadcomLibraryAnswersItsFailureStatuses) {
    test::TestPc pc;
    BroadcomLibrary& library = pc.machine.bmapi;
    library.present = true;
    library.version = {16, 4, 2};
    BroadcomAdapter& adapter = library.adapters.emplace_back();
    // The adapter cases pass handle 7, so they reach this adapter. Its config starts with byte 1,
    // which the get and set checks rely on.
    adapter.handle = 7;
    adapter.config = {1, 2, 3, 4};
    const std::vector<StandInExport>& exports = BmapiExports();
    auto* getVersion = Export<uint32_t(uint32_t*, uint32_t*, uint32_t*)>(exports, 1);
    auto* initialize = Export<uint32_t(uint32_t)>(exports, 34);
    auto* count = Export<uint32_t(uint32_t*)>(exports, 49);
    auto* handles = Export<uint32_t(uint32_t*, uint32_t)>(exports, 50);
    auto* setFirmware = Export<uint32_t(uint32_t, uint32_t)>(exports, 119);
    auto* getConfig = Export<uint32_t(uint32_t, uint8_t*, uint32_t)>(exports, 126);
    auto* setConfig = Export<uint32_t(uint32_t, uint8_t*, uint32_t)>(exports, 127);
    // The two statuses the cases expect: one for the calls that need no adapter, the other for the
    // calls that take handle 7.
    constexpr uint32_t kLibraryFailure = 1;
    constexpr uint32_t kAdapterFailure = 57;

    const std::vector<Case<uint32_t>> cases = {
        {"BmapiGetVersion", kLibraryFailure, 0,
         [&](bool& untouched) {
             uint32_t major = 0, minor = 0, build = 0;
             uint32_t status = getVersion(&major, &minor, &build);
             // All three outputs start at 0 and must stay 0 after a failure.
             untouched = status == 0 || major + minor + build == 0;
             return status;
         }},
        {"BmapiInitializeEx", kLibraryFailure, 0,
         [&](bool& untouched) {
             uint32_t before = library.initializeCalls;
             uint32_t status = initialize(0);
             // A failed initialize must not be counted by the library.
             untouched = status == 0 || library.initializeCalls == before;
             return status;
         }},
        {"BmapiGetNumPhyNicEx", kLibraryFailure, 0,
         [&](bool& untouched) {
             uint32_t found = 0;
             uint32_t status = count(&found);
             untouched = status == 0 || found == 0;
             return status;
         }},
        {"BmapiGetAllPhyNicHandles", kLibraryFailure, 0,
         [&](bool& untouched) {
             uint32_t found[1] = {};
             // A one-slot buffer for a single handle; the slot must stay 0 after a failure.
             uint32_t status = handles(found, 1);
             untouched = status == 0 || found[0] == 0;
             return status;
         }},
        {"bmapi#119", kAdapterFailure, 0,
         [&](bool& untouched) {
             uint32_t status = setFirmware(7, 1);
             untouched = status == 0 || !adapter.firmwareSwitched;
             return status;
         }},
        {"BmapiGetMgmtConfig", kAdapterFailure, 0,
         [&](bool& untouched) {
             uint8_t buffer[4] = {};
             uint32_t status = getConfig(7, buffer, sizeof buffer);
             // If the adapter's config were copied in, buffer[0] would be 1, so a 0 shows the
             // failed read wrote nothing.
             untouched = status == 0 || buffer[0] == 0;
             return status;
         }},
        {"BmapiSetMgmtConfig", kAdapterFailure, 0,
         [&](bool& untouched) {
             uint8_t buffer[4] = {9, 9, 9, 9};
             uint32_t status = setConfig(7, buffer, sizeof buffer);
             // A failed set must neither mark the config written nor replace its first byte 1 with
             // the 9s passed in.
             untouched = status == 0 || (!adapter.configWritten && adapter.config[0] == 1);
             return status;
         }},
    };
    ExpectFailsOnceEach(pc.machine, cases);
}

TEST(PlatformCallFaults, AgentExtensionFailsItsStartAndItsItems) {
    test::TestPc pc;
    const std::filesystem::path& drive = pc.UseDrive();
    AgentExtension& extension = pc.machine.agentExtension;
    extension.installed = true;
    extension.files = FolderFiles::Open(drive);
    auto* start =
        Export<AgentExtensionStartFunction>(AgentExtensionExports(), kAgentExtensionStartOrdinal);
    AgentExtensionTable table;
    // The table is filled before any fault; the write, read and release cases call through its
    // function pointers.
    ASSERT_EQ(start(&table), 0u);
    const std::u16string text = u"<Task/>";
    // The length is in bytes: 7 UTF-16 units of "<Task/>" give 14.
    const StorageItemData written{static_cast<uint32_t>(text.size() * sizeof(char16_t)),
                                  const_cast<char16_t*>(text.data())};

    const std::vector<Case<uint32_t>> cases = {
        {"ZovAgentExt#100", ToCode(error::kNotEnoughMemory), 0,
         [&](bool& untouched) {
             AgentExtensionTable filled;
             uint32_t status = start(&filled);
             // A failed start must leave readItem null in the table it was given.
             untouched = status == 0 || filled.readItem == nullptr;
             return status;
         }},
        {"ZovAgentExt!WriteItem", ToCode(error::kDiskFull), 0,
         [&](bool& untouched) {
             StorageItemData read;
             uint32_t status = table.writeItem(0, u"item.xml", &written, 0);
             // No earlier case wrote item.xml, so after a failed write a read answers file not
             // found. The unfailed second write creates the item that the ReadItem case then
             // reads.
             untouched = status == 0 ||
                         table.readItem(0, u"item.xml", &read, 0) == ToCode(error::kFileNotFound);
             return status;
         }},
        {"ZovAgentExt!ReadItem", ToCode(error::kAccessDenied), 0,
         [&](bool& untouched) {
             StorageItemData read;
             uint32_t status = table.readItem(0, u"item.xml", &read, 0);
             // A failed read must hand out no data. releaseItem runs after both runs, so the
             // successful read's buffer is released too.
             untouched = read.data == nullptr || status == 0;
             table.releaseItem(&read);
             return status;
         }},
    };
    ExpectFailsOnceEach(pc.machine, cases);
}

}  // namespace
}  // namespace orbhelm::platform::host
