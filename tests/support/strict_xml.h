// An XML parser of its own for the tests, strict as the standard asks (libxml2, no recovery,
// no network, no DTD loading): whether a text that the program writes is well-formed XML 1.0.
#pragma once

#include <libxml/parser.h>

#include <optional>
#include <string>
#include <string_view>

namespace orbhelm::test {

// None when the text is a well-formed document; otherwise the parser's first complaint. The
// text goes to the parser as the UTF-16 it is, so that a surrogate without its other half is
// seen.
inline std::optional<std::string> XmlWellFormednessError(std::u16string_view text) {
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (context == nullptr) {
        return "no parser";
    }
    xmlDocPtr document =
        xmlCtxtReadMemory(context, bytes.data(), static_cast<int>(bytes.size()), nullptr,
                          "UTF-16LE", XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    std::optional<std::string> error;
    if (document == nullptr) {
        xmlErrorPtr last = xmlCtxtGetLastError(context);
        error = last != nullptr && last->message != nullptr ? last->message : "not well-formed";
        while (!error->empty() && error->back() == '\n') {
            error->pop_back();
        }
    }
    xmlFreeDoc(document);
    xmlFreeParserCtxt(context);
    return error;
}

}  // namespace orbhelm::test
