/*
 * Turns the hexadecimal text of a field into bytes, and moves whole JSON documents between the
 * machine folder's files and memory; every failure becomes a MachineFolderError that names the
 * file.
 */
#include "platform/host/machine/machine_json.h"

#include <fstream>

#include "common/text.h"

namespace orbhelm::platform::host {

std::vector<uint8_t> Field::Hex() const {
    std::u16string text = Text();
    std::vector<uint8_t> bytes;
    int high = -1;
    for (char16_t c : text) {
        if (c == u' ') {
            continue;
        }
        // Digits pair up high nibble first, so "01 a0" gives 0x01, 0xA0. A blank between the two
        // digits of one byte is skipped as well, so "0 1" also gives 0x01.
        int digit = c >= u'0' && c <= u'9'   ? c - u'0'
                    : c >= u'a' && c <= u'f' ? c - u'a' + 10
                    : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                             : -1;
        if (digit < 0) {
            Fail("expected hexadecimal bytes such as \"01 a0 ff\"");
        }
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<uint8_t>(high << 4 | digit));
            high = -1;
        }
    }
    if (high >= 0) {
        Fail("odd number of hexadecimal digits");
    }
    return bytes;
}

json ReadJson(const std::filesystem::path& file) {
    std::ifstream stream(file);
    if (!stream) {
        throw MachineFolderError(file, "cannot be opened");
    }
    try {
        return json::parse(stream);
    } catch (const json::parse_error& e) {
        throw MachineFolderError(file, std::string("not valid JSON: ") + e.what());
    }
}

void WriteJson(const std::filesystem::path& file, const json& document) {
    std::filesystem::path temporary = file;
    temporary += ".new";
    {
        std::ofstream stream(temporary, std::ios::trunc);
        stream << document.dump(2) << '\n';
        if (!stream) {
            throw MachineFolderError(file, "cannot be written");
        }
    }
    std::filesystem::rename(temporary, file);
}

}  // namespace orbhelm::platform::host
