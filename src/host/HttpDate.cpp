// HTTP date text in and out, always in GMT and the C locale's names.
#include "host/HttpDate.h"

#include <cstdio>
#include <cstring>

namespace appweb::host {

namespace {

constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

int MonthIndex(const char* name) {
  for (int i = 0; i < 12; ++i) {
    if (std::strncmp(name, kMonths[i], 3) == 0) return i;
  }
  return -1;
}

bool Valid(const std::tm& tm) {
  return tm.tm_mon >= 0 && tm.tm_mday >= 1 && tm.tm_mday <= 31 && tm.tm_hour >= 0 &&
         tm.tm_hour <= 23 && tm.tm_min >= 0 && tm.tm_min <= 59 && tm.tm_sec >= 0 &&
         tm.tm_sec <= 60 && tm.tm_year >= 70;  // 1970 on
}

}  // namespace

std::string FormatHttpDate(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday],
                tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return buf;
}

std::optional<std::time_t> ParseHttpDate(std::string_view text) {
  if (text.size() > 64) return std::nullopt;
  const std::string s(text);
  std::tm tm{};
  char wday[16] = {}, mon[4] = {};
  int year = 0, consumed = 0;
  if (std::sscanf(s.c_str(), "%3s, %2d %3s %4d %2d:%2d:%2d GMT%n", wday, &tm.tm_mday, mon, &year,
                  &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &consumed) == 7 &&
      consumed == static_cast<int>(s.size())) {
    tm.tm_year = year - 1900;
  } else if (std::sscanf(s.c_str(), "%15[A-Za-z], %2d-%3s-%2d %2d:%2d:%2d GMT%n", wday,
                         &tm.tm_mday, mon, &year, &tm.tm_hour, &tm.tm_min, &tm.tm_sec,
                         &consumed) == 7 &&
             consumed == static_cast<int>(s.size())) {
    tm.tm_year = year < 70 ? year + 100 : year;  // two-digit years: 1970 to 2069
  } else if (std::sscanf(s.c_str(), "%3s %3s %2d %2d:%2d:%2d %4d%n", wday, mon, &tm.tm_mday,
                         &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &year, &consumed) == 7 &&
             consumed == static_cast<int>(s.size())) {
    tm.tm_year = year - 1900;
  } else {
    return std::nullopt;
  }
  tm.tm_mon = MonthIndex(mon);
  if (!Valid(tm)) return std::nullopt;
  return timegm(&tm);
}

}  // namespace appweb::host
