// Fuzz target for the machine folder's quick JSON reader and writer, against nlohmann's parser
// and dump(2): whatever the quick reader takes, the parser takes alike, to the kind of every
// number; and every document is written as dump(2) writes it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/host/machine/json_field.h"
#include "platform/host/machine/json_text.h"
#include "platform/host/typed_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orbhelm::platform::host;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    json quick;
    const bool taken = ReadJsonQuickly(text, kMaxJsonDepth, quick);
    json parsed = json::parse(text, nullptr, false);
    if (taken) {
        orbhelm::fuzz::Check(!parsed.is_discarded());
        orbhelm::fuzz::Check(TypedJson(quick) == TypedJson(parsed));
    }
    if (!parsed.is_discarded()) {
        orbhelm::fuzz::Check(WriteJsonText(parsed) == parsed.dump(2));
    }
    return 0;
}
