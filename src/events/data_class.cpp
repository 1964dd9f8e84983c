#include "events/data_class.h"

#include "common/format.h"

namespace orbhelm {

std::u16string EscapeAttribute(std::u16string_view text) {
    std::u16string escaped;
    escaped.reserve(text.size());
    for (char16_t c : text) {
        switch (c) {
            case u'&':
                escaped += u"&amp;";
                break;
            case u'<':
                escaped += u"&lt;";
                break;
            case u'>':
                escaped += u"&gt;";
                break;
            case u'"':
                escaped += u"&quot;";
                break;
            default:
                escaped.push_back(c);
        }
    }
    return escaped;
}

DataClass::DataClass(std::u16string_view guid, Form form)
    : text_(form == Form::Result ? u"\t<dataClass guid=\"" : u"<dataClass guid=\"") {
    text_ += guid;
    text_ += u"\">\n<data>\n";
    text_ += form == Form::Result ? u"<resource resourceRef=\"1\">\n" : u"<resource>\n";
}

DataClass& DataClass::BeginRow() {
    text_ += u"<row ";
    column_ = 0;
    return *this;
}

DataClass& DataClass::AddEscaped(std::u16string_view escapedValue) {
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

std::u16string DataClass::Finish() const { return text_ + u"</resource>\n</data>\n</dataClass>\n"; }

}  // namespace orbhelm
