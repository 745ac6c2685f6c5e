// GetSystemTime: the real-time clock in UTC, to the millisecond. A failed
// clock read leaves the structure zeroed.
#include "platform/systime.h"

#include <ctime>

namespace vexo::platform {

void GetSystemTime(SYSTEMTIME* time) noexcept {
  if (!time) return;
  struct timespec now {};
  struct tm parts {};
  *time = SYSTEMTIME{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0 || !gmtime_r(&now.tv_sec, &parts)) return;
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become 2024 and 1.
  time->wYear = static_cast<uint16_t>(parts.tm_year + 1900);
  time->wMonth = static_cast<uint16_t>(parts.tm_mon + 1);
  time->wDayOfWeek = static_cast<uint16_t>(parts.tm_wday);
  time->wDay = static_cast<uint16_t>(parts.tm_mday);
  time->wHour = static_cast<uint16_t>(parts.tm_hour);
  time->wMinute = static_cast<uint16_t>(parts.tm_min);
  time->wSecond = static_cast<uint16_t>(parts.tm_sec);
  // Truncates, so 999999999 ns gives 999, not 1000.
  time->wMilliseconds = static_cast<uint16_t>(now.tv_nsec / 1000000);
}

}  // namespace vexo::platform
