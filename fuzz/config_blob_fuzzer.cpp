// The DASH configuration blob over arbitrary bytes, as the helper meets it on the emulation
// path: the file's bytes are the blob, decoded as ReadSettings does, then encoded as a flush
// does. The sanitizers catch a read or write outside the buffer; the checks below catch a
// flush that does not read back as what was written, or a second flush that changes bytes.
#include <cstdint>
#include <vector>

#include "broadcom/dash_settings.h"
#include "fuzz_support.h"

namespace {

using namespace orbhelm;
using orbhelm::fuzz::Check;

const ScrambleKey kKey{"Orbhelm-DASH-Cfg-v01"};

bool Flush(ConfigBlob& blob, const DashSettings& settings) {
    for (SettingsRecord record : kFlushOrder) {
        if (record == SettingsRecord::kUserAccount && !settings.HasAdminAccount()) {
            continue;
        }
        if (EncodeSettingsRecord(blob, settings, record, kKey) != blob_result::kOk) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ConfigBlob blob(static_cast<uint32_t>(size));
    std::copy(data, data + size, blob.buffer().begin());
    const std::vector<uint8_t> original(data, data + size);

    DashSettings settings;
    SettingsDecoding read = DecodeSettings(blob, kKey, settings);
    Check(std::equal(original.begin(), original.end(), blob.buffer().begin()));
    if (!read.ok) {
        return 0;
    }
    if (settings.IsAdminOffline() && BringAdminOnline(blob, settings, kKey) != blob_result::kOk) {
        return 0;
    }
    if (!Flush(blob, settings)) {
        return 0;
    }
    Check(blob.usedLength() <= blob.capacity());

    DashSettings reread;
    Check(DecodeSettings(blob, kKey, reread).ok);
    Check(reread.management == settings.management && reread.pet == settings.pet &&
          reread.ipv4 == settings.ipv4 && reread.rsp == settings.rsp &&
          reread.smbus == settings.smbus);
    Check(!settings.HasAdminAccount() ||
          (reread.adminIndex == settings.adminIndex && reread.account == settings.account));
    const std::vector<uint8_t> flushed(blob.used().begin(), blob.used().end());
    Check(Flush(blob, reread));
    Check(std::equal(flushed.begin(), flushed.end(), blob.used().begin(), blob.used().end()));

    // Stored or refused, the raw write stays within what the chain uses.
    static_cast<void>(
        PutRawRecord(blob, record_type::kRsaKey, std::vector<uint8_t>(size % 512, 0xA5), kKey));
    Check(blob.RawWriteLength(0) <= blob.usedLength());
    return 0;
}
