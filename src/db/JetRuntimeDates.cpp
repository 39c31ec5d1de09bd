// Jet's date functions (Year .. Second, Weekday, Date, Now, Time, DateAdd, DateDiff,
// DatePart, DateSerial, TimeSerial, DateValue, TimeValue, MonthName, WeekdayName) and
// Format. They take a date as the stored text 'yyyy-mm-dd hh:nn:ss', as any text Jet
// reads as a date, or as Jet's serial number, and return dates in the stored form.
#include <cmath>
#include <ctime>

#include "db/JetRuntime.h"

namespace appweb::db::jet {
namespace {

using Args = sqlite3_value**;

// Full English month names indexed by month - 1; MonthName's abbreviated form is the first three
// letters, so "September" becomes "Sep".
const char* const kMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};
// Day names with Sunday at index 0. WeekdayName rotates into this table by the first-day-of-week
// argument.
const char* const kDays[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                              "Thursday", "Friday", "Saturday"};

// The date argument, or false with a type mismatch reported.
bool DateArg(sqlite3_context* ctx, sqlite3_value* v, const char* fn, DateTime& d) {
  // DateOf accepts both texts and numbers, the numbers as serials. On failure the mismatch is
  // already reported, so callers must return without setting another result.
  const auto parsed = DateOf(v);
  if (!parsed) {
    TypeMismatch(ctx, fn);
    return false;
  }
  d = *parsed;
  return true;
}

// Reads a whole-number argument from a number or numeric text. Halves round to the even neighbour,
// so 2.5 gives 2 and 3.5 gives 4.
bool WholeArg(sqlite3_context* ctx, sqlite3_value* v, const char* fn, long long& n) {
  const auto d = NumberOf(v);
  if (!d) {
    TypeMismatch(ctx, fn);
    return false;
  }
  // The magnitude cap comes before the cast to long long, so the cast cannot overflow. It also
  // keeps later products in range: the largest, 1e12 * 7 * 86400 in DateAdd, is about 6e17, well
  // under the long long limit.
  if (std::fabs(*d) > 1e12) {
    Overflow(ctx, fn);
    return false;
  }
  n = static_cast<long long>(RoundHalfEven(*d));
  return true;
}

// Optional first-day-of-week (0: the system's, Sunday) and first-week-of-year (0: the
// system's, the week of 1 January) arguments at i and i + 1.
bool WeekArgs(sqlite3_context* ctx, int argc, Args argv, int i, const char* fn, int& firstDay,
              int& firstWeek) {
  // The defaults are written before any argument is read, so the outputs hold 1 even when an
  // argument is missing or Null.
  firstDay = 1, firstWeek = 1;
  long long n = 0;
  // A missing argument and a Null one are treated alike: the default stays.
  if (argc > i && sqlite3_value_type(argv[i]) != SQLITE_NULL) {
    if (!WholeArg(ctx, argv[i], fn, n)) return false;
    // 0..7 are valid and 0 maps to 1; values outside that range are an invalid call, not a type
    // mismatch.
    if (n < 0 || n > 7) {
      InvalidCall(ctx, fn);
      return false;
    }
    firstDay = n == 0 ? 1 : static_cast<int>(n);
  }
  if (argc > i + 1 && sqlite3_value_type(argv[i + 1]) != SQLITE_NULL) {
    if (!WholeArg(ctx, argv[i + 1], fn, n)) return false;
    // The first-week argument allows 0..3, and 0 again maps to 1.
    if (n < 0 || n > 3) {
      InvalidCall(ctx, fn);
      return false;
    }
    firstWeek = n == 0 ? 1 : static_cast<int>(n);
  }
  return true;
}

// The interval codes of DateAdd, DateDiff and DatePart. DayOfYear, Day and Weekday all move by
// whole days in DateAdd.
enum class Interval { Year, Quarter, Month, DayOfYear, Day, Weekday, Week, Hour, Minute, Second };

// Matching ignores case but needs the exact length. Without the length check, "y" would match the
// first entry "yyyy", because sqlite3_strnicmp compares only t.size() characters. "WW" gives Week;
// "yy" is an invalid call.
bool IntervalArg(sqlite3_context* ctx, sqlite3_value* v, const char* fn, Interval& out) {
  static const struct {
    const char* text;
    Interval interval;
  } names[] = {{"yyyy", Interval::Year},   {"q", Interval::Quarter}, {"m", Interval::Month},
               {"y", Interval::DayOfYear}, {"d", Interval::Day},     {"w", Interval::Weekday},
               {"ww", Interval::Week},     {"h", Interval::Hour},    {"n", Interval::Minute},
               {"s", Interval::Second}};
  const std::string_view t = TextOf(v);
  for (const auto& n : names) {
    if (t.size() == std::char_traits<char>::length(n.text) &&
        sqlite3_strnicmp(t.data(), n.text, static_cast<int>(t.size())) == 0) {
      out = n.interval;
      return true;
    }
  }
  InvalidCall(ctx, fn);
  return false;
}

// A nullopt from the date arithmetic means the result fell out of range and is reported as
// Overflow. Otherwise the date is returned in the stored text form.
void Result(sqlite3_context* ctx, const std::optional<DateTime>& d, const char* fn) {
  if (!d) return Overflow(ctx, fn);
  ResultText(ctx, StoredText(*d));
}

// Field picks both the name used in error reports and the element of parts, so both arrays must
// keep the same order.
template <int Field>  // 0 year, 1 month, 2 day, 3 hour, 4 minute, 5 second
void Part(sqlite3_context* ctx, int, Args argv) {
  static const char* const names[] = {"Year", "Month", "Day", "Hour", "Minute", "Second"};
  if (AnyNull(1, argv)) return sqlite3_result_null(ctx);
  DateTime d;
  if (!DateArg(ctx, argv[0], names[Field], d)) return;
  const int parts[] = {d.year, d.month, d.day, d.hour, d.minute, d.second};
  sqlite3_result_int(ctx, parts[Field]);
}

void WeekdayFn(sqlite3_context* ctx, int argc, Args argv) {
  if (AnyNull(1, argv)) return sqlite3_result_null(ctx);
  DateTime d;
  int firstDay = 1, firstWeek = 1;
  if (!DateArg(ctx, argv[0], "Weekday", d) ||
      !WeekArgs(ctx, argc, argv, 1, "Weekday", firstDay, firstWeek)) {
    return;
  }
  // Both weekdays come from the same 1..7 numbering, so the day named by firstDay gives 1. For
  // example, Weekday(d) = 3 with firstDay = 2 gives (3 - 2 + 7) % 7 + 1 = 2.
  sqlite3_result_int(ctx, (Weekday(d) - firstDay + 7) % 7 + 1);
}

// Kind 2 leaves the date fields at DateTime's defaults and Kind 0 the time fields. The three are
// registered as non-deterministic, so SQLite does not reuse a result.
template <int Kind>  // 0: Date, 1: Now, 2: Time, all in local time
void Clock(sqlite3_context* ctx, int, Args) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  DateTime d;
  if (Kind != 2) d.year = tm.tm_year + 1900, d.month = tm.tm_mon + 1, d.day = tm.tm_mday;
  if (Kind != 0) d.hour = tm.tm_hour, d.minute = tm.tm_min, d.second = tm.tm_sec;
  ResultText(ctx, StoredText(d));
}

void DateAdd(sqlite3_context* ctx, int, Args argv) {
  if (AnyNull(3, argv)) return sqlite3_result_null(ctx);
  Interval iv;
  long long n = 0;
  DateTime d;
  if (!IntervalArg(ctx, argv[0], "DateAdd", iv) || !WholeArg(ctx, argv[1], "DateAdd", n) ||
      !DateArg(ctx, argv[2], "DateAdd", d)) {
    return;
  }
  long long seconds = 0;
  switch (iv) {
    // Years and quarters go through AddMonths as 12 and 3 months; only the remaining intervals add
    // a fixed number of seconds.
    case Interval::Year: return Result(ctx, AddMonths(d, n * 12), "DateAdd");
    case Interval::Quarter: return Result(ctx, AddMonths(d, n * 3), "DateAdd");
    case Interval::Month: return Result(ctx, AddMonths(d, n), "DateAdd");
    case Interval::DayOfYear:
    case Interval::Day:
    case Interval::Weekday: seconds = n * 86400; break;
    // DateAdd("ww", 2, d) adds 2 * 7 * 86400 = 1209600 seconds.
    case Interval::Week: seconds = n * 7 * 86400; break;
    case Interval::Hour: seconds = n * 3600; break;
    case Interval::Minute: seconds = n * 60; break;
    case Interval::Second: seconds = n; break;
  }
  Result(ctx, FromSeconds(ToSeconds(d) + seconds), "DateAdd");
}

// Division rounded toward negative infinity. For -7 / 2, C++ gives -3; the remainder is nonzero
// and the signs differ, so the result is -4. Likewise FloorDiv(-1, 3600) is -1, which puts the
// second before zero in the hour before it.
long long FloorDiv(long long a, long long b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// DateDiff counts the boundaries of the interval crossed from the first date to the
// second: DateDiff("yyyy", #12/31/1996#, #1/1/1997#) is 1.
void DateDiff(sqlite3_context* ctx, int argc, Args argv) {
  if (AnyNull(3, argv)) return sqlite3_result_null(ctx);
  Interval iv;
  DateTime a, b;
  int firstDay = 1, firstWeek = 1;
  if (!IntervalArg(ctx, argv[0], "DateDiff", iv) || !DateArg(ctx, argv[1], "DateDiff", a) ||
      !DateArg(ctx, argv[2], "DateDiff", b) ||
      !WeekArgs(ctx, argc, argv, 3, "DateDiff", firstDay, firstWeek)) {
    return;
  }
  // Day numbers and second counts are computed once for both dates and shared by the cases below.
  const long long da = DaysFromCivil(a.year, a.month, a.day), db = DaysFromCivil(b.year, b.month, b.day);
  const long long sa = ToSeconds(a), sb = ToSeconds(b);
  long long r = 0;
  switch (iv) {
    // Only the year fields count, so 31 December to 1 January is 1 although a single day passed.
    case Interval::Year: r = b.year - a.year; break;
    // Quarters are numbered as year * 4 + (month - 1) / 3. March to April of one year is (4y + 0)
    // to (4y + 1), which gives 1.
    case Interval::Quarter: r = (b.year * 4LL + (b.month - 1) / 3) - (a.year * 4LL + (a.month - 1) / 3); break;
    case Interval::Month: r = (b.year * 12LL + b.month) - (a.year * 12LL + a.month); break;
    case Interval::DayOfYear:
    case Interval::Day: r = db - da; break;
    // Whole weeks of days, truncated toward zero: 13 days give 1 and -13 give -1.
    case Interval::Weekday: r = (db - da) / 7; break;
    case Interval::Week: {
      // Moves a day number back to the start of its week as set by firstDay. Both starts lie a
      // multiple of 7 apart, so the division is exact. The + 7 keeps negative day numbers in
      // range: days = -1 gives ((-1) + 7 + 4) % 7 + 1 = 4.
      auto start = [&](long long days) {
        const int weekday = static_cast<int>(((days % 7) + 7 + 4) % 7) + 1;
        return days - ((weekday - firstDay + 7) % 7);
      };
      r = (start(db) - start(da)) / 7;
      break;
    }
    case Interval::Hour: r = FloorDiv(sb, 3600) - FloorDiv(sa, 3600); break;
    case Interval::Minute: r = FloorDiv(sb, 60) - FloorDiv(sa, 60); break;
    case Interval::Second: r = sb - sa; break;
  }
  sqlite3_result_int64(ctx, r);
}

void DatePart(sqlite3_context* ctx, int argc, Args argv) {
  if (AnyNull(2, argv)) return sqlite3_result_null(ctx);
  Interval iv;
  DateTime d;
  int firstDay = 1, firstWeek = 1;
  if (!IntervalArg(ctx, argv[0], "DatePart", iv) || !DateArg(ctx, argv[1], "DatePart", d) ||
      !WeekArgs(ctx, argc, argv, 2, "DatePart", firstDay, firstWeek)) {
    return;
  }
  long long r = 0;
  switch (iv) {
    case Interval::Year: r = d.year; break;
    case Interval::Quarter: r = (d.month - 1) / 3 + 1; break;
    case Interval::Month: r = d.month; break;
    // The day of the year counts from 1: 1 January gives 1 and 1 February gives 32.
    case Interval::DayOfYear: r = DaysFromCivil(d.year, d.month, d.day) - DaysFromCivil(d.year, 1, 1) + 1; break;
    case Interval::Day: r = d.day; break;
    case Interval::Weekday: r = (Weekday(d) - firstDay + 7) % 7 + 1; break;
    case Interval::Week: r = WeekOfYear(d, firstDay, firstWeek); break;
    case Interval::Hour: r = d.hour; break;
    case Interval::Minute: r = d.minute; break;
    case Interval::Second: r = d.second; break;
  }
  sqlite3_result_int64(ctx, r);
}

// DateSerial(y, m, d) carries over: month 13 is January of the next year, day 0 the
// last day of the month before. Years 0..29 are 2000..2029, 30..99 1930..1999.
void DateSerial(sqlite3_context* ctx, int, Args argv) {
  if (AnyNull(3, argv)) return sqlite3_result_null(ctx);
  long long y = 0, m = 0, d = 0;
  if (!WholeArg(ctx, argv[0], "DateSerial", y) || !WholeArg(ctx, argv[1], "DateSerial", m) ||
      !WholeArg(ctx, argv[2], "DateSerial", d)) {
    return;
  }
  // The two-digit window: 5 becomes 2005 and 45 becomes 1945. Negative years and years 100..9999
  // pass unchanged, so any year left below 100 overflows.
  if (y >= 0 && y < 30) y += 2000;
  if (y >= 30 && y < 100) y += 1900;
  if (y < 100 || y > 9999) return Overflow(ctx, "DateSerial");
  DateTime first;
  first.year = static_cast<int>(y), first.month = 1, first.day = 1;
  // Months carry over from 1 January: m = 13 adds 12 months, and m = 0 steps back to December of
  // the year before.
  const auto month = AddMonths(first, m - 1);
  if (!month) return Overflow(ctx, "DateSerial");
  // Days go through seconds, so day 0 is one day before the 1st. DateSerial(2024, 3, 0) is 1 March
  // minus 86400 seconds, which is 29 February.
  Result(ctx, FromSeconds(ToSeconds(*month) + (d - 1) * 86400), "DateSerial");
}

void TimeSerial(sqlite3_context* ctx, int, Args argv) {
  if (AnyNull(3, argv)) return sqlite3_result_null(ctx);
  long long h = 0, n = 0, s = 0;
  if (!WholeArg(ctx, argv[0], "TimeSerial", h) || !WholeArg(ctx, argv[1], "TimeSerial", n) ||
      !WholeArg(ctx, argv[2], "TimeSerial", s)) {
    return;
  }
  // Adds the time to DateTime{}. FromSeconds carries the overflow, so hours past 23 move into the
  // following days.
  Result(ctx, FromSeconds(ToSeconds(DateTime{}) + h * 3600 + n * 60 + s), "TimeSerial");
}

// Copies only the date fields or only the time fields into a fresh DateTime; the others keep its
// defaults.
template <bool DatePartOnly>
void DateOrTimeValue(sqlite3_context* ctx, int, Args argv) {
  if (AnyNull(1, argv)) return sqlite3_result_null(ctx);
  DateTime d;
  if (!DateArg(ctx, argv[0], DatePartOnly ? "DateValue" : "TimeValue", d)) return;
  DateTime r;
  if (DatePartOnly) {
    r.year = d.year, r.month = d.month, r.day = d.day;
  } else {
    r.hour = d.hour, r.minute = d.minute, r.second = d.second;
  }
  ResultText(ctx, StoredText(r));
}

void MonthName(sqlite3_context* ctx, int argc, Args argv) {
  if (AnyNull(1, argv)) return sqlite3_result_null(ctx);
  long long m = 0;
  if (!WholeArg(ctx, argv[0], "MonthName", m)) return;
  if (m < 1 || m > 12) return InvalidCall(ctx, "MonthName");
  // sqlite3_value_int makes any nonzero value abbreviate; a Null or 0 second argument keeps the
  // full name.
  const bool abbreviate = argc > 1 && sqlite3_value_int(argv[1]) != 0;
  const std::string name = kMonths[m - 1];
  ResultText(ctx, abbreviate ? name.substr(0, 3) : name);
}

void WeekdayName(sqlite3_context* ctx, int argc, Args argv) {
  if (AnyNull(1, argv)) return sqlite3_result_null(ctx);
  long long w = 0;
  int firstDay = 1, firstWeek = 1;
  if (!WholeArg(ctx, argv[0], "WeekdayName", w) ||
      !WeekArgs(ctx, argc, argv, 2, "WeekdayName", firstDay, firstWeek)) {
    return;
  }
  if (w < 1 || w > 7) return InvalidCall(ctx, "WeekdayName");
  const bool abbreviate = argc > 1 && sqlite3_value_int(argv[1]) != 0;
  // Rotates by firstDay, read from argv[2]: w = 1 with firstDay = 1 is Sunday, and w = 7 with
  // firstDay = 2 is (6 + 1) % 7 = 0, Sunday.
  const std::string name = kDays[(w - 1 + firstDay - 1) % 7];
  ResultText(ctx, abbreviate ? name.substr(0, 3) : name);
}

// Format(value[, pattern]): dates by a date pattern, numbers by a number pattern; a text
// that is neither stays as it is. Without a pattern, the value as CStr gives it.
void Format(sqlite3_context* ctx, int argc, Args argv) {
  // Only the value and the pattern are read; the third and fourth arguments the registration
  // allows are not used here.
  sqlite3_value* v = argv[0];
  if (sqlite3_value_type(v) == SQLITE_NULL) return sqlite3_result_null(ctx);
  const std::string_view pattern = argc > 1 ? TextOf(argv[1]) : std::string_view{};
  if (pattern.empty()) return ResultText(ctx, ValueText(v));
  const bool isText = sqlite3_value_type(v) == SQLITE_TEXT;
  if (PatternLooksLikeDate(pattern)) {
    if (const auto d = DateOf(v)) return ResultText(ctx, FormatDate(*d, pattern));
    // A number is read as a serial, so a failed DateOf here means a date out of range. A text that
    // is not a date is returned unchanged.
    if (!isText) return Overflow(ctx, "Format");
    return sqlite3_result_value(ctx, v);
  }
  if (const auto n = NumberOf(v)) return ResultText(ctx, FormatNumber(*n, pattern));
  if (isText && IsStoredDate(TextOf(v))) {  // a date under a number pattern: its serial
    // ParseDate is dereferenced only after IsStoredDate accepted the same text.
    return ResultText(ctx, FormatNumber(ToSerial(*ParseDate(TextOf(v))), pattern));
  }
  sqlite3_result_value(ctx, v);
}

// Each entry has a fixed argument count, so one row is needed per accepted count. The same C
// function serves all of them and reads argc.
const FunctionSpec kDateFunctions[] = {
    {"jet_year", 1, Part<0>},
    {"jet_month", 1, Part<1>},
    {"jet_day", 1, Part<2>},
    {"jet_hour", 1, Part<3>},
    {"jet_minute", 1, Part<4>},
    {"jet_second", 1, Part<5>},
    {"jet_weekday", 1, WeekdayFn},
    {"jet_weekday", 2, WeekdayFn},
    {"jet_date", 0, Clock<0>, false},
    {"jet_now", 0, Clock<1>, false},
    {"jet_time", 0, Clock<2>, false},
    {"jet_dateadd", 3, DateAdd},
    {"jet_datediff", 3, DateDiff},
    {"jet_datediff", 4, DateDiff},
    {"jet_datediff", 5, DateDiff},
    {"jet_datepart", 2, DatePart},
    {"jet_datepart", 3, DatePart},
    {"jet_datepart", 4, DatePart},
    {"jet_dateserial", 3, DateSerial},
    {"jet_timeserial", 3, TimeSerial},
    {"jet_datevalue", 1, DateOrTimeValue<true>},
    {"jet_timevalue", 1, DateOrTimeValue<false>},
    {"jet_monthname", 1, MonthName},
    {"jet_monthname", 2, MonthName},
    {"jet_weekdayname", 1, WeekdayName},
    {"jet_weekdayname", 2, WeekdayName},
    {"jet_weekdayname", 3, WeekdayName},
    {"jet_format", 1, Format},
    {"jet_format", 2, Format},
    {"jet_format", 3, Format},
    {"jet_format", 4, Format},
};

}  // namespace

// std::size counts the table, so a new row needs no change here.
void RegisterDateFunctions(sqlite3* db) {
  RegisterAll(db, kDateFunctions, std::size(kDateFunctions));
}

}  // namespace appweb::db::jet
