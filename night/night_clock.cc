/*
 * Breaks UTC seconds down through one helper, Local, so day numbers, texts and offsets all follow
 * the same zone rules.
 */
#include "night/night_clock.h"

#include <ctime>

namespace qav {

namespace {

std::tm Local(std::int64_t utc) {
  const std::time_t when = static_cast<std::time_t>(utc);
  // Zeroed first, so a failed conversion leaves defined fields.
  std::tm local{};
  localtime_r(&when, &local);
  return local;
}

std::string Formatted(std::int64_t utc, const char* format) {
  std::tm local = Local(utc);
  char text[64];
  std::size_t length = std::strftime(text, sizeof text, format, &local);
  return std::string(text, length);
}

}  // namespace

Instant InstantNow() {
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  return {now, static_cast<std::int32_t>(Local(now).tm_gmtoff)};
}

int LocalDay(std::int64_t utc) {
  std::tm local = Local(utc);
  return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

std::string LocalText(std::int64_t utc) { return Formatted(utc, "%Y-%m-%d %H:%M:%S %z"); }

std::string LocalTimeOfDay(std::int64_t utc) { return Formatted(utc, "%H:%M:%S"); }

// Day numbers grow with the calendar: 20261231 to 20270101 is due, the same day or a clock set
// back is not.
bool DueTonight(std::int64_t last, std::int64_t now) {
  return last == 0 || LocalDay(now) > LocalDay(last);
}

}  // namespace qav
