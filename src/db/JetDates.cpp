// Reading and calendar arithmetic of Jet dates; see JetDates.h.
#include "db/JetDates.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "common/Text.h"

namespace appweb::db::jet {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
// Days from 1970-01-01 back to Jet's day zero, 1899-12-30.
constexpr std::int64_t kSerialEpochDays = -25569;

const char* const kMonthNames[12] = {"january", "february", "march",     "april",
                                     "may",     "june",     "july",      "august",
                                     "september", "october", "november", "december"};
const char* const kDayNames[7] = {"sunday",   "monday", "tuesday", "wednesday",
                                  "thursday", "friday", "saturday"};

// A full English month name or its first three letters, 1..12; 0 when it is neither.
int MonthFromWord(std::string_view w) {
  if (w.size() < 3) return 0;
  for (int m = 0; m < 12; ++m) {
    std::string_view full = kMonthNames[m];
    if (w.size() != 3 && w.size() != full.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < w.size() && same; ++i) same = common::LowerAscii(w[i]) == full[i];
    if (same) return m + 1;
  }
  return 0;
}

bool IsDayWord(std::string_view w) {
  for (const char* day : kDayNames) {
    std::string_view full = day;
    if (w.size() != 3 && w.size() != full.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < w.size() && same; ++i) same = common::LowerAscii(w[i]) == full[i];
    if (same) return true;
  }
  return false;
}

struct Part {
  enum Kind { Num, Word, Colon } kind;
  int value = 0;     // Num: its value
  int digits = 0;    // Num: how many digits it was written with
  std::string text;  // Word: as written
};

// Splits a date text into numbers, words and colons; blanks, "/", "-", "," and "." only
// separate. Returns false on any other character or an over-long number.
bool Split(std::string_view s, std::vector<Part>& parts) {
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      Part p{Part::Num, 0, 0, {}};
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        if (++p.digits > 4) return false;
        p.value = p.value * 10 + (s[i] - '0');
        ++i;
      }
      parts.push_back(p);
    } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      Part p{Part::Word, 0, 0, {}};
      while (i < s.size() && ((s[i] >= 'A' && s[i] <= 'Z') || (s[i] >= 'a' && s[i] <= 'z'))) {
        p.text.push_back(s[i]);
        ++i;
      }
      parts.push_back(p);
    } else if (c == ':') {
      parts.push_back(Part{Part::Colon, 0, 0, {}});
      ++i;
    } else if (c == ' ' || c == '/' || c == '-' || c == ',' || c == '.' || c == '\t') {
      ++i;
    } else {
      return false;
    }
  }
  return true;
}

int FullYear(const Part& p) {
  if (p.digits <= 2) return p.value < 30 ? 2000 + p.value : 1900 + p.value;
  return p.value;
}

bool ValidDate(int y, int m, int d) {
  return y >= 100 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= DaysInMonth(y, m);
}

// Takes "h:nn[:ss] [AM|PM|A|P]" out of parts, if there is one.
bool TakeTime(std::vector<Part>& parts, DateTime& dt, bool& hadTime) {
  hadTime = false;
  for (std::size_t i = 0; i + 2 < parts.size(); ++i) {
    if (!(parts[i].kind == Part::Num && parts[i + 1].kind == Part::Colon &&
          parts[i + 2].kind == Part::Num)) {
      continue;
    }
    std::size_t end = i + 3;
    int h = parts[i].value, n = parts[i + 2].value, sec = 0;
    if (parts[i].digits > 2 || parts[i + 2].digits > 2) return false;
    if (end < parts.size() && parts[end].kind == Part::Colon) {
      if (end + 1 >= parts.size() || parts[end + 1].kind != Part::Num ||
          parts[end + 1].digits > 2) {
        return false;
      }
      sec = parts[end + 1].value;
      end += 2;
    }
    if (end < parts.size() && parts[end].kind == Part::Word) {
      std::string w;
      for (char c : parts[end].text) w.push_back(common::LowerAscii(c));
      if (w == "am" || w == "a" || w == "pm" || w == "p") {
        if (h > 12) return false;
        const bool pm = w[0] == 'p';
        if (h == 12) h = 0;
        if (pm) h += 12;
        ++end;
      }
    }
    if (h > 23 || n > 59 || sec > 59) return false;
    dt.hour = h;
    dt.minute = n;
    dt.second = sec;
    parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(i),
                parts.begin() + static_cast<std::ptrdiff_t>(end));
    hadTime = true;
    return true;
  }
  return true;
}

}  // namespace

int DaysInMonth(int year, int month) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return days[month - 1];
}

std::int64_t DaysFromCivil(int year, int month, int day) {
  // Howard Hinnant's days_from_civil.
  const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = (month + 9) % 12;
  const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

std::optional<DateTime> ParseDate(std::string_view text) {
  if (IsStoredDate(text)) {
    DateTime d;
    auto num = [&](std::size_t at, std::size_t n) {
      int v = 0;
      for (std::size_t i = 0; i < n; ++i) v = v * 10 + (text[at + i] - '0');
      return v;
    };
    d.year = num(0, 4), d.month = num(5, 2), d.day = num(8, 2);
    d.hour = num(11, 2), d.minute = num(14, 2), d.second = num(17, 2);
    return d;
  }
  std::vector<Part> parts;
  if (!Split(text, parts)) return std::nullopt;
  // "1996-07-04T10:30:00": the T only separates.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].kind == Part::Word && (parts[i].text == "T" || parts[i].text == "t")) {
      parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  DateTime dt;
  bool hadTime = false;
  if (!TakeTime(parts, dt, hadTime)) return std::nullopt;
  std::vector<Part> nums;
  int monthWord = 0, monthWordAt = -1;
  for (const Part& p : parts) {
    if (p.kind == Part::Colon) return std::nullopt;
    if (p.kind == Part::Word) {
      if (IsDayWord(p.text) && !MonthFromWord(p.text)) continue;
      const int m = MonthFromWord(p.text);
      if (!m || monthWord) return std::nullopt;
      monthWord = m;
      monthWordAt = static_cast<int>(nums.size());
      continue;
    }
    nums.push_back(p);
  }
  if (nums.empty() && !monthWord) {
    if (!hadTime) return std::nullopt;
    return dt;  // a time alone: on Jet's day zero
  }
  int y = 0, m = 0, d = 0;
  if (monthWord) {
    if (nums.size() != 2) return std::nullopt;
    m = monthWord;
    if (monthWordAt == 1 && nums[0].digits == 4) {  // 1996 July 4
      y = nums[0].value, d = nums[1].value;
    } else if (monthWordAt == 0 && nums[0].digits <= 2) {  // July 4, 1996
      d = nums[0].value, y = FullYear(nums[1]);
    } else if (monthWordAt == 1) {  // 4 July 1996, 4-Jul-96
      d = nums[0].value, y = FullYear(nums[1]);
    } else {
      return std::nullopt;
    }
  } else {
    if (nums.size() != 3) return std::nullopt;
    if (nums[0].digits >= 3) {  // yyyy-mm-dd
      y = nums[0].value, m = nums[1].value, d = nums[2].value;
      if (nums[1].digits > 2 || nums[2].digits > 2) return std::nullopt;
    } else {  // m/d/yyyy; Jet reads d/m/yyyy when the first cannot be a month
      if (nums[1].digits > 2 || nums[2].digits == 3) return std::nullopt;
      m = nums[0].value, d = nums[1].value, y = FullYear(nums[2]);
      if (m > 12 && d <= 12) std::swap(m, d);
    }
  }
  if (!ValidDate(y, m, d)) return std::nullopt;
  dt.year = y, dt.month = m, dt.day = d;
  return dt;
}

bool IsStoredDate(std::string_view t) {
  if (t.size() != 19) return false;
  static const char pattern[] = "0000-00-00 00:00:00";
  for (std::size_t i = 0; i < 19; ++i) {
    if (pattern[i] == '0') {
      if (t[i] < '0' || t[i] > '9') return false;
    } else if (t[i] != pattern[i]) {
      return false;
    }
  }
  auto num = [&](std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = 0; i < n; ++i) v = v * 10 + (t[at + i] - '0');
    return v;
  };
  return ValidDate(num(0, 4), num(5, 2), num(8, 2)) && num(11, 2) < 24 && num(14, 2) < 60 &&
         num(17, 2) < 60;
}

std::string StoredText(const DateTime& d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day, d.hour,
                d.minute, d.second);
  return buf;
}

std::int64_t ToSeconds(const DateTime& d) {
  return DaysFromCivil(d.year, d.month, d.day) * kSecondsPerDay + d.hour * 3600 + d.minute * 60 +
         d.second;
}

std::optional<DateTime> FromSeconds(std::int64_t seconds) {
  // Years 100..9999 only; checked on the day count before any conversion.
  std::int64_t days = seconds / kSecondsPerDay;
  std::int64_t rest = seconds % kSecondsPerDay;
  if (rest < 0) {
    rest += kSecondsPerDay;
    --days;
  }
  if (days < DaysFromCivil(100, 1, 1) || days > DaysFromCivil(9999, 12, 31)) return std::nullopt;
  DateTime d;
  CivilFromDays(days, d.year, d.month, d.day);
  d.hour = static_cast<int>(rest / 3600);
  d.minute = static_cast<int>(rest / 60 % 60);
  d.second = static_cast<int>(rest % 60);
  return d;
}

double ToSerial(const DateTime& d) {
  const std::int64_t days = DaysFromCivil(d.year, d.month, d.day) - kSerialEpochDays;
  const double time = (d.hour * 3600 + d.minute * 60 + d.second) / 86400.0;
  return days >= 0 ? static_cast<double>(days) + time : static_cast<double>(days) - time;
}

std::optional<DateTime> FromSerial(double serial) {
  if (!std::isfinite(serial) || std::fabs(serial) > 3.0e6) return std::nullopt;
  const double whole = std::trunc(serial);
  // The time of day, rounded to the second as Jet shows it.
  std::int64_t secs = std::llround(std::fabs(serial - whole) * 86400.0);
  std::int64_t days = static_cast<std::int64_t>(whole);
  return FromSeconds((days + kSerialEpochDays) * kSecondsPerDay + secs);
}

int Weekday(const DateTime& d) {
  // 1970-01-01 was a Thursday (5).
  const std::int64_t days = DaysFromCivil(d.year, d.month, d.day);
  return static_cast<int>(((days % 7) + 7 + 4) % 7) + 1;
}

namespace {

// The day number of the first day of the week that holds the given day.
std::int64_t WeekStart(std::int64_t days, int firstDay) {
  const int weekday = static_cast<int>(((days % 7) + 7 + 4) % 7) + 1;
  return days - ((weekday - firstDay + 7) % 7);
}

std::int64_t FirstWeekStart(int year, int firstDay, int firstWeek) {
  const int anchor = firstWeek == 2 ? 4 : (firstWeek == 3 ? 7 : 1);
  return WeekStart(DaysFromCivil(year, 1, anchor), firstDay);
}

}  // namespace

int WeekOfYear(const DateTime& d, int firstDay, int firstWeek) {
  const std::int64_t days = DaysFromCivil(d.year, d.month, d.day);
  std::int64_t start = FirstWeekStart(d.year, firstDay, firstWeek);
  if (days < start) {
    start = FirstWeekStart(d.year - 1, firstDay, firstWeek);
  } else if (firstWeek != 1 && days >= FirstWeekStart(d.year + 1, firstDay, firstWeek)) {
    return 1;
  }
  return static_cast<int>((days - start) / 7) + 1;
}

std::optional<DateTime> AddMonths(const DateTime& d, std::int64_t months) {
  if (months > 120000 || months < -120000) return std::nullopt;
  std::int64_t total = static_cast<std::int64_t>(d.year) * 12 + (d.month - 1) + months;
  const std::int64_t y = total >= 0 ? total / 12 : (total - 11) / 12;
  if (y < 100 || y > 9999) return std::nullopt;
  DateTime r = d;
  r.year = static_cast<int>(y);
  r.month = static_cast<int>(total - y * 12) + 1;
  const int last = DaysInMonth(r.year, r.month);
  if (r.day > last) r.day = last;
  return r;
}

}  // namespace appweb::db::jet
