// A data class: the XML fragment in which the program reports everything to the agent.
//
//   <dataClass guid="GUID">\n<data>\n<resource>\n
//   <row c0="..." c1="..." />\n            one per record
//   </resource>\n</data>\n</dataClass>\n
//
// Values, and the guid, are written as attribute texts: escaped once for a double-quoted
// attribute (EscapeAttribute), so a value with a quote, an ampersand or a character XML does
// not allow cannot break the fragment. A text that is escaped already goes in with AddEscaped.
#pragma once

#include <string>
#include <string_view>

#include "support/xml_helpers.h"

namespace orbhelm {

class DataClass {
public:
    enum class Form {
        Standard,
        Result,  // the result data class: a tab before it and <resource resourceRef="1">
    };

    explicit DataClass(std::u16string_view guid, Form form = Form::Standard);

    DataClass& BeginRow();
    DataClass& Add(std::u16string_view value);
    DataClass& AddFlag(bool value);  // "1" or "0"
    DataClass& AddEscaped(std::u16string_view escapedValue);
    DataClass& EndRow();
    // A whole row whose attributes are written and escaped already, kept as they are.
    DataClass& AddRow(std::u16string_view escapedAttributes);

    // The whole fragment, closing tags included.
    std::u16string Finish() const;

private:
    std::u16string text_;
    int column_ = 0;
};

}  // namespace orbhelm
