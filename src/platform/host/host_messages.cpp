#include "platform/host/host_messages.h"

namespace orbhelm::platform::host {

namespace {

constexpr SystemMessage kSystemMessages[] = {
    {1, u"Incorrect function.\r\n"},
    {2, u"The system cannot find the file specified.\r\n"},
    {5, u"Access is denied.\r\n"},
    {6, u"The handle is invalid.\r\n"},
    {8, u"Not enough memory resources are available to process this command.\r\n"},
    {13, u"The data is invalid.\r\n"},
    {31, u"A device attached to the system is not functioning.\r\n"},
    {87, u"The parameter is incorrect.\r\n"},
    {122, u"The data area passed to a system call is too small.\r\n"},
    {258, u"The wait operation timed out.\r\n"},
    {259, u"No more data is available.\r\n"},
    {995,
     u"The I/O operation has been aborted because of either a thread exit or an application request.\r\n"},
    {996, u"Overlapped I/O event is not in a signaled state.\r\n"},
    {997, u"Overlapped I/O operation is in progress.\r\n"},
    {1167, u"The device is not connected.\r\n"},
    {1168, u"Element not found.\r\n"},
    {1784, u"The supplied user buffer is not valid for the requested operation.\r\n"},
};

}  // namespace

std::span<const SystemMessage> SystemMessages() { return kSystemMessages; }

Status HostMessages::LoadString(uint32_t, size_t, std::u16string& text) {
    text.clear();  // the program's module carries no string table
    return error::kResourceTypeNotFound;
}

Status HostMessages::FormatMessage(Status messageId, size_t bufferLength, std::u16string& text) {
    text.clear();
    for (const SystemMessage& message : kSystemMessages) {
        if (message.id == messageId) {
            if (message.text.size() >= bufferLength) {
                return error::kInsufficientBuffer;
            }
            text = message.text;
            return error::kSuccess;
        }
    }
    return error::kMrMidNotFound;
}

}  // namespace orbhelm::platform::host
