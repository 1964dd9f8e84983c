// One table of Base64 texts to decode: the host tests check the expected answers, the Windows
// tests check them against CryptStringToBinaryW (CRYPT_STRING_BASE64) as well.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orbhelm::test {

struct Base64DecodeCase {
    std::u16string text;
    std::optional<std::string> bytes;  // none: not Base64
    // What Wine's CryptStringToBinaryW gives where it differs: it takes a text without its
    // padding, and stops at the first padding it meets, whatever stands around it. The core
    // takes only whole, padded groups, so that no part of a text is dropped unseen.
    std::optional<std::string> wine = std::nullopt;
};

inline const std::vector<Base64DecodeCase>& Base64DecodeCases() {
    // clang-format off
    static const std::vector<Base64DecodeCase> cases = {
        {u"Zm9vYmFy", "foobar"},
        {u"Zm9vYg==", "foob"},
        {u"Zm9vYmE=", "fooba"},
        {u"Zm9v\r\nYmFy\r\n", "foobar"},
        {u"Zm9v\nYmE=\n", "fooba"},
        {u" Zm9v\tYg== ", "foob"},
        {u"AAAA", std::string(3, '\0')},
        {u"////", "\xff\xff\xff"},
        {u"Zm9v!", std::nullopt},
        {u"Zm9-", std::nullopt},
        {u"Zm9_", std::nullopt},
        {u"Zm9vYg", std::nullopt, "foob"},
        {u"Zm9vY===", std::nullopt, "foo`"},
        {u"Zg==Zg==", std::nullopt, "f"},
        {u"Z===", std::nullopt, "d"},
        {u"Zm9v=", std::nullopt, "foo"},
    };
    // clang-format on
    return cases;
}

}  // namespace orbhelm::test
