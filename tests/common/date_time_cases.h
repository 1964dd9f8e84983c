// Calendar fields with their OLE Automation dates and FILETIMEs, for the conversions of
// common/date_time.h and, under Wine, for the Windows functions they follow.
#pragma once

#include <cstdint>
#include <vector>

#include "common/date_time.h"

namespace orbhelm::test {

struct DateTimeCase {
    SystemTime time;  // day of week filled in, as the conversions back give it
    double date;
    uint64_t fileTime;
};

inline double TimeOfDay(int hour, int minute, int second) {
    return (hour * 3600 + minute * 60 + second) / 86400.0;
}

inline std::vector<DateTimeCase> DateTimeCases() {
    return {
        {{1899, 12, 6, 30, 0, 0, 0, 0}, 0.0, 94353120000000000},
        {{1900, 1, 1, 1, 12, 0, 0, 0}, 2.5, 94355280000000000},
        {{1899, 12, 5, 29, 6, 0, 0, 0}, -1.25, 94352472000000000},
        {{1601, 1, 1, 1, 0, 0, 0, 0}, -109205.0, 0},
        {{1970, 1, 4, 1, 0, 0, 0, 0}, 25569.0, 116444736000000000},
        {{2000, 2, 2, 29, 23, 59, 59, 0}, 36585 + TimeOfDay(23, 59, 59), 125963423990000000},
        {{2009, 3, 0, 1, 14, 5, 9, 0}, 39873 + TimeOfDay(14, 5, 9), 128803899090000000},
        {{2100, 3, 1, 1, 0, 0, 1, 0}, 73110 + TimeOfDay(0, 0, 1), 157520160010000000},
        {{9999, 12, 5, 31, 23, 59, 59, 0}, 2958465 + TimeOfDay(23, 59, 59), 2650467743990000000},
    };
}

// Fields that no conversion takes.
inline std::vector<SystemTime> InvalidSystemTimes() {
    return {
        {2009, 13, 0, 1, 0, 0, 0, 0}, {2009, 0, 0, 1, 0, 0, 0, 0},  {2009, 2, 0, 29, 0, 0, 0, 0},
        {1900, 2, 0, 29, 0, 0, 0, 0}, {2009, 4, 0, 31, 0, 0, 0, 0}, {2009, 1, 0, 0, 0, 0, 0, 0},
        {2009, 1, 0, 1, 24, 0, 0, 0}, {2009, 1, 0, 1, 0, 60, 0, 0}, {2009, 1, 0, 1, 0, 0, 60, 0},
    };
}

}  // namespace orbhelm::test
