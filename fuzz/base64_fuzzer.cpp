// Base64 over arbitrary bytes and text, in both of the forms the program writes: what is
// encoded decodes to the same bytes and holds only the alphabet (and CR LF where lines are
// asked for); any text either decodes to bytes that encode and decode again to themselves, or
// is refused with ERROR_INVALID_DATA and no bytes.
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/base64.h"
#include "common/text.h"
#include "fuzz_support.h"

namespace {

using namespace orbhelm;
using orbhelm::fuzz::Check;

bool IsAlphabet(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
           c == u'+' || c == u'/' || c == u'=';
}

void CheckEncoding(const std::vector<uint8_t>& bytes, Base64Lines lines) {
    std::u16string text = Base64Encode(bytes, lines);
    size_t sinceLineEnd = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (lines == Base64Lines::kCrLfEvery64 && text[i] == u'\r') {
            Check(i + 1 < text.size() && text[i + 1] == u'\n' && sinceLineEnd > 0 &&
                  sinceLineEnd <= 64);
            sinceLineEnd = 0;
            ++i;
            continue;
        }
        Check(IsAlphabet(text[i]));
        ++sinceLineEnd;
    }
    Check(sinceLineEnd == 0 || lines == Base64Lines::kNone);
    Check(text.empty() == bytes.empty());
    std::vector<uint8_t> decoded;
    Check(Base64Decode(text, decoded) == error::kSuccess && decoded == bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    CheckEncoding(bytes, Base64Lines::kNone);
    CheckEncoding(bytes, Base64Lines::kCrLfEvery64);

    std::u16string text = WidenAnsi(std::string_view(reinterpret_cast<const char*>(data), size));
    std::vector<uint8_t> decoded;
    Status status = Base64Decode(text, decoded);
    if (status != error::kSuccess) {
        Check(status == error::kInvalidData && decoded.empty());
        return 0;
    }
    std::vector<uint8_t> again;
    Check(Base64Decode(Base64Encode(decoded), again) == error::kSuccess && again == decoded);
    return 0;
}
