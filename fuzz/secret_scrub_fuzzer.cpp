// The secret scrub of captured configuration blobs over arbitrary bytes: a blob is refused or
// comes out as long as it went in, its chain the same, every record reading with a valid
// checksum, every secret field filler or zeros, every other setting decoding as before, and a
// second scrub changing nothing.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "broadcom/dash_settings.h"
#include "capture/secret_scrub.h"
#include "fuzz_support.h"

namespace {

using namespace orbhelm;
using orbhelm::fuzz::Check;

// The same key serves the scrub, the record reads and the settings decode, so all three agree on
// how records are scrambled.
const ScrambleKey kKey{"Orbhelm-DASH-Cfg-v01"};

ConfigBlob BlobOf(std::span<const uint8_t> bytes) {
    ConfigBlob blob(static_cast<uint32_t>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), blob.buffer().begin());
    return blob;
}

// True when the value is a run of kSecretFiller bytes up to its first zero, then only zeros. For
// example, filler, filler, 0, 0 passes, and so does all zeros, but filler, 0, filler fails.
bool IsFiller(std::span<const uint8_t> value) {
    auto textEnd = std::find(value.begin(), value.end(), uint8_t{0});
    return std::all_of(value.begin(), textEnd, [](uint8_t b) { return b == kSecretFiller; }) &&
           std::all_of(textEnd, value.end(), [](uint8_t b) { return b == 0; });
}

bool IsSecret(uint8_t type, uint8_t tag) {
    switch (type) {
        case record_type::kPet:
            return tag == 5;
        case record_type::kRsp:
            return tag == 3 || tag == 5 || tag == 8;
        case record_type::kUserAccount:
            return tag == 3;
        default:
            return false;
    }
}

// Every record reads, and what it holds of secrets is filler.
void CheckRecords(const ConfigBlob& blob) {
    // Counts records seen per type so that the nth record of a type is read as instance n. The 256
    // entries cover every uint8_t type.
    std::array<int32_t, 256> instances{};
    for (const RecordHeader& header : blob.Chain()) {
        std::vector<uint8_t> data;
        Check(blob.ReadRecord(header.type, instances[header.type]++, kKey, data) ==
              blob_result::kOk);
        // A free record is zeros as stored, an RSA key as read.
        std::span<const uint8_t> zeros =
            header.type == record_type::kFree
                ? blob.used().subspan(header.dataOffset(), header.allocatedSize)
                : std::span<const uint8_t>(data);
        // After the scrub, both free and RSA key records must hold only zeros.
        if (header.type == record_type::kRsaKey || header.type == record_type::kFree) {
            Check(std::all_of(zeros.begin(), zeros.end(), [](uint8_t b) { return b == 0; }));
        }
        std::vector<TagField> fields;
        size_t end = 0;
        // This holds exactly for the PET, RSP and user account types, the only ones IsSecret gives
        // secret tags. Tags are listed only for them.
        if (IsSecret(header.type, 3) || IsSecret(header.type, 5)) {
            Check(ListTags(data, fields, end) == blob_result::kOk);
            for (const TagField& field : fields) {
                Check(!IsSecret(header.type, field.tag) ||
                      IsFiller(std::span(data).subspan(field.valueOffset, field.length)));
            }
        }
    }
}

// Empties the secret fields on both sides, so the equality below compares only the settings the
// scrub must leave alone.
void ClearSecrets(DashSettings& settings) {
    settings.pet.SetText("communityName", "");
    for (std::string_view key : {"generationKey", "operatorKey", "administratorKey"}) {
        settings.rsp.SetBytes(key, {});
    }
    settings.account.SetText("password", "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> input(data, size);
    BlobScrub scrub = ScrubConfigBlob(input, kKey);
    // A refused blob must come back with no bytes at all.
    if (!scrub.ok()) {
        Check(scrub.bytes.empty());
        return 0;
    }
    Check(scrub.bytes.size() == size);
    const ConfigBlob original = BlobOf(input);
    const ConfigBlob scrubbed = BlobOf(scrub.bytes);
    const std::vector<RecordHeader> before = original.Chain();
    const std::vector<RecordHeader> after = scrubbed.Chain();
    Check(before.size() == after.size());
    // The chain keeps each record's place, allocation, data length and type, so the scrub rewrote
    // contents only.
    for (size_t i = 0; i < before.size(); ++i) {
        Check(before[i].offset == after[i].offset &&
              before[i].allocatedSize == after[i].allocatedSize &&
              before[i].dataLength == after[i].dataLength && before[i].type == after[i].type);
    }
    CheckRecords(scrubbed);

    DashSettings was;
    DashSettings is;
    // Both blobs must decode, or both fail. The admin index is compared before secrets are
    // cleared.
    Check(DecodeSettings(original, kKey, was).ok == DecodeSettings(scrubbed, kKey, is).ok);
    Check(was.adminIndex == is.adminIndex);
    ClearSecrets(was);
    ClearSecrets(is);
    Check(was.management == is.management && was.ipv4 == is.ipv4 && was.smbus == is.smbus &&
          was.record50 == is.record50 && was.pet == is.pet && was.rsp == is.rsp &&
          was.account == is.account);

    // Scrubbing already scrubbed bytes must be accepted and change none of them.
    BlobScrub again = ScrubConfigBlob(scrub.bytes, kKey);
    Check(again.ok() && again.bytes == scrub.bytes);
    return 0;
}
