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

namespace {

using orbhelm::platform::host::json;

// The document with the kind of every value, which == does not compare (1, 1u and 1.0 are
// equal to it).
std::string Typed(const json& value) {
    switch (value.type()) {
        case json::value_t::object: {
            std::string text = "{";
            for (const auto& [name, member] : value.get_ref<const json::object_t&>()) {
                text += json(name).dump() + ":" + Typed(member) + ",";
            }
            return text + "}";
        }
        case json::value_t::array: {
            std::string text = "[";
            for (const json& element : value) {
                text += Typed(element) + ",";
            }
            return text + "]";
        }
        case json::value_t::number_integer:
            return "i" + value.dump();
        case json::value_t::number_unsigned:
            return "u" + value.dump();
        case json::value_t::number_float:
            return "f" + value.dump();
        default:
            return value.dump();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orbhelm::platform::host;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    json quick;
    const bool taken = ReadJsonQuickly(text, kMaxJsonDepth, quick);
    json parsed = json::parse(text, nullptr, false);
    if (taken) {
        orbhelm::fuzz::Check(!parsed.is_discarded());
        orbhelm::fuzz::Check(Typed(quick) == Typed(parsed));
    }
    if (!parsed.is_discarded()) {
        orbhelm::fuzz::Check(WriteJsonText(parsed) == parsed.dump(2));
    }
    return 0;
}
