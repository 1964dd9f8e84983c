#include "capture/secret_scrub.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string_view>

#include "broadcom/dash_records.h"

namespace orbhelm {

namespace {

constexpr uint8_t kErased = 0xFF;

// The records that hold secrets in tagged fields, and the names of those fields.
struct SecretRecord {
    const DashRecordLayout* layout;
    std::array<std::string_view, 3> secretFields;  // an empty name names no field
};

const std::array<SecretRecord, 3> kSecretRecords = {{
    {&kPetRecord, {"communityName"}},
    {&kRspRecord, {"generationKey", "operatorKey", "administratorKey"}},
    {&kUserAccountRecord, {"password"}},
}};

const SecretRecord* SecretRecordOf(uint8_t type) {
    auto found =
        std::find_if(kSecretRecords.begin(), kSecretRecords.end(),
                     [type](const SecretRecord& record) { return record.layout->type == type; });
    return found == kSecretRecords.end() ? nullptr : &*found;
}

bool IsSecretTag(const SecretRecord& record, uint8_t tag) {
    const std::array<std::string_view, 3>& names = record.secretFields;
    return std::any_of(record.layout->fields.begin(), record.layout->fields.end(),
                       [&](const DashField& field) {
                           return field.tag == tag &&
                                  std::find(names.begin(), names.end(), field.name) != names.end();
                       });
}

// A field of the record's own table, no longer than its field: what a scrambled record read
// with the right key holds. Noise from another key almost never reads so.
bool IsOwnField(const DashRecordLayout& layout, const TagField& field) {
    return std::any_of(layout.fields.begin(), layout.fields.end(), [&](const DashField& own) {
        return own.tag == field.tag && field.length <= own.size;
    });
}

// Up to the first NUL the filler, after it zeros: the program reads a text of the same length.
void FillSecret(std::span<uint8_t> value) {
    auto textEnd = std::find(value.begin(), value.end(), uint8_t{0});
    std::fill(value.begin(), textEnd, kSecretFiller);
    std::fill(textEnd, value.end(), uint8_t{0});
}

std::string Describe(const RecordHeader& header, int32_t instance) {
    return "record type " + std::to_string(header.type) + " instance " + std::to_string(instance) +
           " at offset " + std::to_string(header.offset);
}

// The record's data with its secrets replaced and nothing behind its tag list; an error when
// its secrets cannot be found.
std::optional<std::string> ScrubFields(const SecretRecord& secrets, const RecordHeader& header,
                                       int32_t instance, std::vector<uint8_t>& data) {
    const bool scrambled = (header.flags & record_flags::kScrambled) != 0;
    const std::string otherKey =
        Describe(header, instance) + ": it does not read as its fields with this scrambling key";
    std::vector<TagField> fields;
    size_t end = 0;
    if (ListTags(data, fields, end) != blob_result::kOk) {
        return scrambled ? otherKey
                         : Describe(header, instance) + ": its tag list runs past its data";
    }
    for (const TagField& field : fields) {
        if (scrambled && !IsOwnField(*secrets.layout, field)) {
            return otherKey;
        }
        if (IsSecretTag(secrets, field.tag)) {
            FillSecret(std::span(data).subspan(field.valueOffset, field.length));
        }
    }
    // Nothing reads behind the list's end; an older, longer list may have left secrets there.
    std::fill(data.begin() + static_cast<std::ptrdiff_t>(end), data.end(), uint8_t{0});
    return std::nullopt;
}

// The blob's records scrubbed in place; an error when one cannot be.
std::optional<std::string> ScrubRecords(ConfigBlob& blob, const ScrambleKey& key) {
    const std::vector<RecordHeader> chain = blob.Chain();
    const RecordIndex index(blob);
    std::array<int32_t, 256> instances{};
    for (const RecordHeader& header : chain) {
        const int32_t instance = instances[header.type]++;
        if (header.type == record_type::kFree) {
            blob.Wipe(header);
            continue;
        }
        std::vector<uint8_t> data;
        BlobResult read = blob.ReadRecord(index, header.type, instance, key, data);
        if (read == blob_result::kBadChecksum) {
            return Describe(header, instance) + ": its checksum does not match its data";
        }
        if (read != blob_result::kOk) {
            return Describe(header, instance) + ": it does not read (" +
                   std::to_string(static_cast<int32_t>(read)) + ")";
        }
        std::vector<uint8_t> scrubbed = data;
        if (header.type == record_type::kRsaKey) {
            std::fill(scrubbed.begin(), scrubbed.end(), uint8_t{0});
        } else if (const SecretRecord* secrets = SecretRecordOf(header.type)) {
            if (std::optional<std::string> error =
                    ScrubFields(*secrets, header, instance, scrubbed)) {
                return error;
            }
        }
        if (scrubbed == data) {
            continue;
        }
        // In its own place: same type, instance, flags and size, scrambled again when it was,
        // with a fresh checksum.
        if (BlobResult put = blob.PutRecord(header.type, instance, scrubbed, header.flags, key);
            put != blob_result::kOk) {
            return Describe(header, instance) + ": it cannot be written back (" +
                   std::to_string(static_cast<int32_t>(put)) + ")";
        }
    }
    return std::nullopt;
}

}  // namespace

BlobScrub ScrubConfigBlob(std::span<const uint8_t> bytes, const ScrambleKey& key) {
    if (bytes.size() > std::numeric_limits<uint32_t>::max()) {
        return {{}, "the blob is larger than a configuration can be"};
    }
    ConfigBlob blob(static_cast<uint32_t>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), blob.buffer().begin());
    const std::vector<RecordHeader> chain = blob.Chain();
    const uint32_t chainEnd = chain.empty() ? 0 : chain.back().end();
    if (chainEnd < bytes.size() && bytes[chainEnd] != kErased) {
        return {{},
                "the record chain breaks at offset " + std::to_string(chainEnd) +
                    ": a header that is not valid or runs past the blob's end"};
    }
    if (std::optional<std::string> error = ScrubRecords(blob, key)) {
        return {{}, *error};
    }
    std::span<uint8_t> behindEnd = blob.buffer().subspan(chainEnd);
    std::fill(behindEnd.begin(), behindEnd.end(), kErased);
    return {{blob.used().begin(), blob.used().end()}, {}};
}

void ScrubAsfTable(BmapiAsfTable& table) {
    ByteWriter writer(std::span(table.data(), BmapiAsfTable::kSize));
    for (size_t offset : {BmapiAsfTable::kCommunityName, BmapiAsfTable::kGenerationKey,
                          BmapiAsfTable::kOperatorKey, BmapiAsfTable::kAdminKey}) {
        FillSecret(writer.Span(offset, BmapiAsfTable::kTextSize));
    }
}

}  // namespace orbhelm
