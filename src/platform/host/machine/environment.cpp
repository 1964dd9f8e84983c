/*
 * Returns the fixed environment variables of the simulated PC as name and value pairs, all rooted
 * at drive C:, with TEMP and TMP both set to C:\Windows\TEMP.
 */
#include "platform/host/machine/machine.h"

namespace orbhelm::platform::host {

std::vector<std::pair<std::u16string, std::u16string>> DefaultEnvironment() {
    return {
        {u"ALLUSERSPROFILE", u"C:\\ProgramData"},
        {u"CommonProgramFiles", u"C:\\Program Files\\Common Files"},
        {u"ProgramData", u"C:\\ProgramData"},
        {u"ProgramFiles", u"C:\\Program Files"},
        {u"ProgramFiles(x86)", u"C:\\Program Files (x86)"},
        {u"SystemDrive", u"C:"},
        {u"SystemRoot", u"C:\\Windows"},
        {u"TEMP", u"C:\\Windows\\TEMP"},
        {u"TMP", u"C:\\Windows\\TEMP"},
        {u"windir", u"C:\\Windows"},
    };
}

}  // namespace orbhelm::platform::host
