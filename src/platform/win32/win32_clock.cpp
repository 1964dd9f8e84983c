/*
 * Implements the clock on the Windows time functions, converting between the core's SystemTime and
 * SYSTEMTIME field for field.
 */
#include "platform/win32/win32_services.h"
#include "platform/win32/windows_api.h"

namespace orbhelm::platform::win32 {

namespace {

SYSTEMTIME ToSystemTime(const SystemTime& time) {
    // Fields follow SYSTEMTIME's declaration order: year, month, day of week, day, hour, minute,
    // second, milliseconds.
    return {time.year, time.month,  time.dayOfWeek, time.day,
            time.hour, time.minute, time.second,    time.milliseconds};
}

SystemTime FromSystemTime(const SYSTEMTIME& time) {
    return {time.wYear, time.wMonth,  time.wDayOfWeek, time.wDay,
            time.wHour, time.wMinute, time.wSecond,    time.wMilliseconds};
}

}  // namespace

Status Win32Clock::SystemTimeToTzSpecificLocalTime(const SystemTime& universal, SystemTime& local) {
    SYSTEMTIME in = ToSystemTime(universal);
    SYSTEMTIME out{};
    // A null time zone means the one currently active; on failure local is left untouched.
    if (!::SystemTimeToTzSpecificLocalTime(nullptr, &in, &out)) {
        return LastError();
    }
    local = FromSystemTime(out);
    return error::kSuccess;
}

SystemTime Win32Clock::GetSystemTime() {
    SYSTEMTIME now;
    ::GetSystemTime(&now);
    return FromSystemTime(now);
}

uint32_t Win32Clock::GetTickCount() { return ::GetTickCount(); }

void Win32Clock::Sleep(uint32_t milliseconds) { ::Sleep(milliseconds); }

}  // namespace orbhelm::platform::win32
