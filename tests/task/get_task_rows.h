// What a get task writes, as the tests expect it: data classes and the rows of the rights class.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "common/text.h"

namespace orbhelm::test {

inline std::u16string DataClassOf(std::u16string_view guid, std::u16string_view rows) {
    return u"<dataClass guid=\"" + std::u16string(guid) + u"\">\n<data>\n<resource>\n" +
           std::u16string(rows) + u"</resource>\n</data>\n</dataClass>\n";
}

// The four rows of a rights mask for a role, one per power action.
inline std::u16string RightsRows(int mask, std::u16string_view role) {
    const std::pair<int, std::u16string_view> actions[] = {
        {1, u"PowerUp"}, {2, u"Reset"}, {4, u"PowerReset"}, {8, u"PowerDown"}};
    std::u16string rows;
    for (const auto& [bit, name] : actions) {
        rows += u"<row c0=\"" + FromUtf8(std::to_string(bit)) + u"\" c1=\"" + std::u16string(name) +
                u"\" c2=\"" + ((mask & bit) != 0 ? u"1" : u"0") + u"\" c3=\"" +
                std::u16string(role) + u"\"/>\n";
    }
    return rows;
}

}  // namespace orbhelm::test
