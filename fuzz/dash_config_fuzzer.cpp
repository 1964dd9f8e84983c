// The DASH configuration blob through the whole helper, as a DASH set task drives it: the
// input's bytes are the configuration an adapter (or the emulation file) holds, and values
// chosen from the input's tail are set on the properties of the DASH table. The helper reads
// and decodes the blob, applies the sets, encodes and writes it; a second helper then reads
// the adapter afresh. The checks: every property reads back as it read before the flush, a
// second flush of what was read writes the same bytes, and the emulation file, which is only
// ever written back as read, keeps its bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "broadcom/bm_cfg_helper.h"
#include "common/text.h"
#include "fuzz_support.h"
#include "support/broadcom_adapters.h"
#include "support/test_pc.h"

namespace {

using namespace orbhelm;
using orbhelm::fuzz::Check;

constexpr const char16_t* kProperties[] = {
    u"BRCM_DASH:RMCPPingOnly",
    u"BRCM_DASH:EnableHTTP",
    u"BRCM_DASH:EnableHTTPS",
    u"BRCM_DASH:HTTP_TIMEOUT",
    u"BRCM_DASH:HTTP_DIGEST_AUTH",
    u"BRCM_DASH:HTTP_GET",
    u"BRCM_ASF_TABLE:EnableASF",
    u"BRCM_ASF_TABLE:EnablePET",
    u"BRCM_ASF_TABLE:EnableHeartBeat",
    u"BRCM_ASF_TABLE:HeartBeatTimeValue",
    u"BRCM_ASF_TABLE:PetRetransmit",
    u"BRCM_ASF_TABLE:SNMPCommunityName",
    u"BRCM_ASF_TABLE:DestinationAddress",
    u"BRCM_ASF_TABLE:EnableRemoteMgmt",
    u"BRCM_ASF_TABLE:SecureRMCP",
    u"BRCM_ASF_TABLE:EnableASF1Compatibility",
    u"BRCM_ASF_TABLE:SecureSessionTimeout",
    u"BRCM_ASF_TABLE:LegacyPollTimeValue",
    u"BRCM_ASF_TABLE:DelayedPollTimeValue",
    u"BRCM_ASF_TABLE:SMBusAddress",
    u"BRCM_ASF_TABLE:ASFGateWayIP",
    u"BRCM_ASF_TABLE:ASFSourceIP",
    u"BRCM_ASF_TABLE:ASFSubnetMask",
    u"BRCM_ASF_TABLE:EnableASFWoL",
    u"BRCM_ASF_TABLE:ASFFirmwareVersion",
    u"BRCM_ASF_TABLE:OperatorKey",
    u"BRCM_ASF_TABLE:AdminKey",
    u"BRCM_ASF_TABLE:GenerationKey",
    u"BRCM_ASF_TABLE:OperatorRights",
    u"BRCM_ASF_TABLE:RemoteFunction",
    u"BRCM_ASF_TABLE:AdminRights",
    u"BRCM_ASF_TABLE:RemoteFunctionSecured",
    u"BRCM_DASH:AdminPasswd",
    u"BRCM_DASH:AccountUserName",
    u"BRCM_DASH:FirmwareEnable",
};

PropertyRecord Property(const char16_t* name) {
    PropertyRecord property;
    property.wmiPropName = name;
    property.invColumn = u"c0";
    property.previousValue = Variant::I4(0);
    return property;
}

// A value of the kind the set tasks hand over: a flag, a number, or a text that is a number,
// an address, a key or anything else short.
Variant ChosenValue(FuzzedDataProvider& choices) {
    uint32_t number = choices.ConsumeIntegral<uint32_t>();
    switch (choices.ConsumeIntegralInRange(0, 5)) {
        case 0:
            return Variant::Bool(number % 2 != 0);
        case 1:
            return Variant::I4(static_cast<int32_t>(number));
        case 2:
            return Variant::Bstr(FromUtf8(std::to_string(number % 100000)));
        case 3:
            return Variant::Bstr(FromUtf8(std::to_string(number >> 24) + "." +
                                          std::to_string(number >> 16 & 0xFF) + ".0." +
                                          std::to_string(number & 0xFF)));
        case 4:
            return Variant::Bstr(
                std::u16string(number % 40, static_cast<char16_t>(u'0' + number % 75)));
        default:
            return Variant::Bstr(std::u16string(number % 3, static_cast<char16_t>(number >> 8)));
    }
}

std::vector<Variant> ReadAll(BMCfgHelper& helper) {
    std::vector<Variant> values;
    for (const char16_t* name : kProperties) {
        PropertyRecord property = Property(name);
        values.push_back(helper.AccessDashProperty(property, true) ? property.value
                                                                   : Variant::Null());
    }
    return values;
}

void OnAdapter(std::vector<uint8_t> config, FuzzedDataProvider& choices) {
    test::TestPc pc;
    pc.machine.bmapi.present = true;
    platform::host::BroadcomAdapter adapter = test::DashAdapter(7);
    adapter.config = std::move(config);
    pc.machine.bmapi.adapters.push_back(std::move(adapter));
    std::vector<uint8_t>& stored = pc.machine.bmapi.adapters[0].config;

    BMCfgHelper helper;
    if (!helper.Initialize() || !helper.ReadSettings()) {
        return;
    }
    while (choices.remaining_bytes() > 0) {
        PropertyRecord property = Property(
            kProperties[choices.ConsumeIntegralInRange<size_t>(0, std::size(kProperties) - 1)]);
        property.value = ChosenValue(choices);
        helper.AccessDashProperty(property, false);
    }
    std::vector<Variant> before = ReadAll(helper);
    if (!helper.FlushSettings()) {
        return;
    }

    BMCfgHelper again;
    Check(again.Initialize() && again.ReadSettings());
    Check(ReadAll(again) == before);
    const std::vector<uint8_t> flushed = stored;
    Check(again.FlushSettings());
    Check(stored == flushed);
}

// The C: drive of the emulation file, in a folder only administrators can change.
struct EmulationDrive {
    EmulationDrive() { std::filesystem::create_directories(file.parent_path()); }

    orbhelm::fuzz::TemporaryFolder folder{"dash-drive"};
    std::shared_ptr<platform::host::FolderFiles> files =
        platform::host::FolderFiles::Open(folder.path());
    std::filesystem::path file = folder.path() / "C" / "Dash" / "dashfw.cfg";
};

void OnEmulationFile(const std::vector<uint8_t>& image) {
    static const EmulationDrive drive;
    std::ofstream(drive.file, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    test::TestPc pc;
    pc.machine.drive.files = drive.files;
    pc.machine.drive.tree.clear();
    pc.machine.drive.security[u"C:\\Dash"] =
        u"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

    BMCfgHelper helper;
    if (!helper.Initialize() || !helper.ReadSettings()) {
        return;
    }
    Check(helper.FlushSettings());
    std::ifstream file(drive.file, std::ios::binary);
    Check(std::vector<uint8_t>(std::istreambuf_iterator<char>(file),
                               std::istreambuf_iterator<char>()) == image);
    Check(helper.ReadAgain());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    // The last byte chooses the source and the number of sets; the sets' choices precede it,
    // and the configuration is what comes before them.
    uint8_t last = data[size - 1];
    bool emulated = (last & 1) != 0;
    size_t choiceBytes = std::min<size_t>((last >> 1) % 9 * 6, size - 1);
    size_t configSize = size - 1 - choiceBytes;
    std::vector<uint8_t> config(data, data + configSize);
    if (emulated) {
        OnEmulationFile(config);
    } else {
        FuzzedDataProvider choices(data + configSize, choiceBytes);
        OnAdapter(std::move(config), choices);
    }
    return 0;
}
