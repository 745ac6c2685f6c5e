// The system clock in UTC, as the system reads it.
#ifndef VEXO_PLATFORM_SYSTIME_H
#define VEXO_PLATFORM_SYSTIME_H

#include <cstdint>

namespace vexo::platform {

struct SYSTEMTIME {
  uint16_t wYear;
  uint16_t wMonth;      // 1 to 12
  uint16_t wDayOfWeek;  // 0 Sunday
  uint16_t wDay;
  uint16_t wHour;
  uint16_t wMinute;
  uint16_t wSecond;
  uint16_t wMilliseconds;
};

void GetSystemTime(SYSTEMTIME* time) noexcept;

}  // namespace vexo::platform

#endif
