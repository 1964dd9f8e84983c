#include "platform/xml_dom.h"

#include <algorithm>

namespace orbhelm::platform {

namespace {

// The position after `closing`, searched from `from`; the end of the text without it.
size_t After(std::u16string_view text, size_t from, std::u16string_view closing) {
    size_t found = text.find(closing, from);
    return found == std::u16string_view::npos ? text.size() : found + closing.size();
}

}  // namespace

bool NestsTooDeep(std::u16string_view text) {
    int depth = 0;
    size_t i = text.find(u'<');
    while (i < text.size()) {
        std::u16string_view rest = text.substr(i);
        if (rest.starts_with(u"<!--")) {
            i = After(text, i + 4, u"-->");
        } else if (rest.starts_with(u"<![CDATA[")) {
            i = After(text, i + 9, u"]]>");
        } else if (rest.starts_with(u"<?")) {
            i = After(text, i + 2, u"?>");
        } else if (rest.starts_with(u"<!")) {
            i = After(text, i + 2, u">");
        } else if (rest.starts_with(u"</")) {
            depth = depth > 0 ? depth - 1 : 0;
            i = After(text, i + 2, u">");
        } else {
            if (depth == kMaxElementDepth) {
                return true;
            }
            // To the end of the start tag, past quoted values that may hold '>' or '/'.
            for (++i; i < text.size() && text[i] != u'>'; ++i) {
                if (text[i] == u'"' || text[i] == u'\'') {
                    i = std::min(text.find(text[i], i + 1), text.size() - 1);
                }
            }
            if (i < text.size() && text[i - 1] != u'/') {
                ++depth;
            }
            ++i;
        }
        i = text.find(u'<', i);
    }
    return false;
}

}  // namespace orbhelm::platform
