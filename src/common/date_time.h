// Calendar fields (SYSTEMTIME) and the two linear times of Windows: the OLE Automation date
// (DATE, days since 1899-12-30 as a double) and FILETIME (100-nanosecond ticks since
// 1601-01-01). The conversions follow the Windows functions of the same names; the Windows
// tests run them beside the real API.
#pragma once

#include <cstdint>
#include <string_view>

namespace orbhelm {

struct SystemTime {
    uint16_t year = 0;
    uint16_t month = 0;      // 1 to 12
    uint16_t dayOfWeek = 0;  // 0 Sunday to 6 Saturday; ignored on input
    uint16_t day = 0;
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t milliseconds = 0;

    friend bool operator==(const SystemTime&, const SystemTime&) = default;
};

inline constexpr int64_t kFileTimeTicksPerSecond = 10'000'000;

// Years 100 to 9999; milliseconds are ignored. False for fields out of range.
bool SystemTimeToVariantTime(const SystemTime& time, double& date);
// Rounded to the nearest second (milliseconds 0). False outside years 100 to 9999.
bool VariantTimeToSystemTime(double date, SystemTime& time);

// Years 1601 to 30827. False for fields out of range.
bool SystemTimeToFileTime(const SystemTime& time, uint64_t& fileTime);
// False for a time of 2^63 ticks or more.
bool FileTimeToSystemTime(uint64_t fileTime, SystemTime& time);

// A DMTF date-time of WMI, yyyymmddHHMMSS.mmmmmmsUUU: the fields as written (microseconds cut
// to milliseconds) and the offset from UTC in minutes, positive east of Greenwich. False when
// the text is not of that form; the fields are not checked against the calendar.
bool ParseDmtfDateTime(std::u16string_view text, SystemTime& fields, int32_t& utcOffsetMinutes);

}  // namespace orbhelm
