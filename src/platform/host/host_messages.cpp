/*
 * Serves message texts from fixed data. LoadString always reports that the module has no string
 * resources, and FormatMessage looks a status up in the table of Windows error texts that
 * SystemMessages also exposes.
 */
#include "platform/host/host_messages.h"

namespace orbhelm::platform::host {

namespace {

constexpr SystemMessage kSystemMessages[] = {
    {error::kInvalidFunction, u"Incorrect function.\r\n"},
    {error::kFileNotFound, u"The system cannot find the file specified.\r\n"},
    {error::kAccessDenied, u"Access is denied.\r\n"},
    {error::kInvalidHandle, u"The handle is invalid.\r\n"},
    {error::kNotEnoughMemory,
     u"Not enough memory resources are available to process this command.\r\n"},
    {error::kInvalidData, u"The data is invalid.\r\n"},
    {error::kGenFailure, u"A device attached to the system is not functioning.\r\n"},
    {error::kInvalidParameter, u"The parameter is incorrect.\r\n"},
    {error::kInsufficientBuffer, u"The data area passed to a system call is too small.\r\n"},
    {error::kWaitTimeout, u"The wait operation timed out.\r\n"},
    {error::kNoMoreItems, u"No more data is available.\r\n"},
    {error::kOperationAborted,
     u"The I/O operation has been aborted because of either a thread exit or an application request.\r\n"},
    {error::kIoIncomplete, u"Overlapped I/O event is not in a signaled state.\r\n"},
    {error::kIoPending, u"Overlapped I/O operation is in progress.\r\n"},
    {error::kDeviceNotConnected, u"The device is not connected.\r\n"},
    {error::kNotFound, u"Element not found.\r\n"},
    {error::kInvalidUserBuffer,
     u"The supplied user buffer is not valid for the requested operation.\r\n"},
};

}  // namespace

std::span<const SystemMessage> SystemMessages() { return kSystemMessages; }

Status HostMessages::LoadString(uint32_t, size_t, std::u16string& text) {
    text.clear();  // the program's module carries no string table
    return error::kResourceTypeNotFound;
}

Status HostMessages::FormatMessage(Status messageId, size_t bufferLength, std::u16string& text) {
    // An injected fault returns before text is cleared, leaving the caller's text as it was; every
    // other failure leaves it empty.
    if (machine_.faults.Fails("FormatMessageW")) {
        return error::kMrMidNotFound;
    }
    text.clear();
    for (const SystemMessage& message : kSystemMessages) {
        if (message.id == messageId) {
            // The buffer length must leave room for a terminator: "Access is denied.\r\n" has 19
            // characters, so a length of 19 fails with insufficient buffer and 20 succeeds.
            if (message.text.size() >= bufferLength) {
                return error::kInsufficientBuffer;
            }
            text = message.text;
            return error::kSuccess;
        }
    }
    // An id missing from the table fails with the same code as an injected fault.
    return error::kMrMidNotFound;
}

}  // namespace orbhelm::platform::host
