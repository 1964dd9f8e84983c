// The secrets of a captured PC replaced before its machine folder leaves it: the DASH
// configuration blob's account passwords, RSP keys, SNMP community name and RSA key, and the
// ASF table's keys and community name. Every secret byte becomes a filler of the same length
// that the program reads as a text of that length, every checksum is made again (over the
// data scrambled again with the same key where it was scrambled), and every other setting
// stays as it was, so that the host program replays the PC as the program saw it.
//
// A text secret keeps its length: its bytes up to the first NUL become kSecretFiller, the
// bytes after it (an older, longer secret may linger there) zeros. A raw RSA key becomes
// zeros. Free records are zeroed and the bytes behind the chain's end marker erased (0xFF),
// since old records may linger there too.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "broadcom/bmapi_records.h"
#include "broadcom/config_blob.h"

namespace orbhelm {

inline constexpr uint8_t kSecretFiller = '*';

struct BlobScrub {
    std::vector<uint8_t> bytes;  // the scrubbed blob, as long as the one given
    std::string error;           // why the blob was refused; bytes then empty

    bool ok() const { return error.empty(); }
};

// Scrubs a configuration blob as the codec reads it (all of `blob` in use), with the key the
// program reads it with. A blob whose secrets cannot all be found is refused, never scrubbed
// in part: a record chain that breaks before its end marker (a damaged or cut blob), a record
// whose checksum does not match, a record holding secrets whose tag list runs past its data,
// and a scrambled one that does not read as its own fields (another scrambling key).
[[nodiscard]] BlobScrub ScrubConfigBlob(std::span<const uint8_t> blob, const ScrambleKey& key);

// Scrubs an ASF table as the library filled it; its key length words stay.
void ScrubAsfTable(BmapiAsfTable& table);

}  // namespace orbhelm
