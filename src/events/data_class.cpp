/*
 * Builds one data class XML fragment row by row into a single growing text. Columns are named c0,
 * c1 and so on, counted afresh by each BeginRow. Plain values pass through EscapeAttribute, while
 * already escaped ones are appended as they are. Finish returns the text with the closing tags and
 * leaves the object unchanged.
 */
#include "events/data_class.h"

#include "common/format.h"

namespace orbhelm {

DataClass::DataClass(std::u16string_view guid, Form form)
    : text_(form == Form::Result ? u"\t<dataClass guid=\"" : u"<dataClass guid=\"") {
    text_ += EscapeAttribute(guid);
    text_ += u"\">\n<data>\n";
    text_ += form == Form::Result ? u"<resource resourceRef=\"1\">\n" : u"<resource>\n";
}

DataClass& DataClass::BeginRow() {
    text_ += u"<row ";
    column_ = 0;
    return *this;
}

DataClass& DataClass::AddEscaped(std::u16string_view escapedValue) {
    // The column number is used, then incremented, so the third value of a row is written as c2.
    text_ += Format(u"c%d=\"", column_++);
    text_ += escapedValue;
    text_ += u"\" ";
    return *this;
}

DataClass& DataClass::Add(std::u16string_view value) { return AddEscaped(EscapeAttribute(value)); }

DataClass& DataClass::AddFlag(bool value) { return AddEscaped(value ? u"1" : u"0"); }

DataClass& DataClass::EndRow() {
    text_ += u"/>\n";
    return *this;
}

// Unlike BeginRow, this does not reset the column counter, since no numbered columns are written.
DataClass& DataClass::AddRow(std::u16string_view escapedAttributes) {
    text_ += u"<row ";
    text_ += escapedAttributes;
    return EndRow();
}

std::u16string DataClass::Finish() const { return text_ + u"</resource>\n</data>\n</dataClass>\n"; }

}  // namespace orbhelm
