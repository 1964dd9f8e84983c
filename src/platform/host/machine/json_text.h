// JSON text of the machine folder read and written in one pass with few allocations: a run
// reads its folder's files and writes the changed ones back, so these are on every run's path.
// Both give exactly what nlohmann's parser and dump(2) give; the reader refuses more (every
// fault, a byte order mark, a number it cannot take exactly), and the caller then reads the
// text with nlohmann's parser, which names the fault.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace orbhelm::platform::host {

// The document of `text` in `document`, with what ParseJson adds to JSON's rules: no name twice
// in one object, containers nested no deeper than `maxDepth`. False for anything else.
bool ReadJsonQuickly(std::string_view text, size_t maxDepth, nlohmann::ordered_json& document);

// The text of document.dump(2).
std::string WriteJsonText(const nlohmann::ordered_json& document);

}  // namespace orbhelm::platform::host
