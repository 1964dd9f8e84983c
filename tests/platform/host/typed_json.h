// A machine folder document as text with the kind of every number, which == does not compare
// (1, 1u and 1.0 are equal to it): two readers agree when these texts do.
#pragma once

#include <string>

#include "platform/host/machine/json_field.h"

namespace orbhelm::platform::host {

inline std::string TypedJson(const json& value) {
    switch (value.type()) {
        case json::value_t::object: {
            std::string text = "{";
            for (const auto& [name, member] : value.get_ref<const json::object_t&>()) {
                text += json(name).dump() + ":" + TypedJson(member) + ",";
            }
            return text + "}";
        }
        case json::value_t::array: {
            std::string text = "[";
            for (const json& element : value) {
                text += TypedJson(element) + ",";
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

}  // namespace orbhelm::platform::host
