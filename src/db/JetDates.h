// Dates as the Jet dialect sees them. The database stores a date as the text
// 'yyyy-mm-dd hh:nn:ss', which sorts and compares correctly as text; Jet itself counts a
// date as days since 30 Dec 1899 (its "serial"), with the time as the day's fraction.
// This file reads the date forms Access accepts (#7/4/1996#, #1996-07-04 10:30 PM#,
// #4-Jul-96#, ...), converts between the three forms and does calendar arithmetic.
//
// Threads: pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace appweb::db::jet {

struct DateTime {
  int year = 1899, month = 12, day = 30;  // year 100..9999, month 1..12, day 1..31
  int hour = 0, minute = 0, second = 0;   // 0..23, 0..59, 0..59
};

// Reads a date in a form Access accepts; nullopt when the text is not such a date.
// Two-digit years 00..29 are 2000..2029 and 30..99 are 1930..1999, as Windows reads them.
// A text with a time only is a time on 30 Dec 1899, as in Jet.
std::optional<DateTime> ParseDate(std::string_view text);

// True when the text is exactly the stored form 'yyyy-mm-dd hh:nn:ss' of a valid date.
bool IsStoredDate(std::string_view text);

// The stored form 'yyyy-mm-dd hh:nn:ss'.
std::string StoredText(const DateTime& d);

// Days from 1 Jan 1970 to the given civil date (negative before), proleptic Gregorian.
std::int64_t DaysFromCivil(int year, int month, int day);
void CivilFromDays(std::int64_t days, int& year, int& month, int& day);
int DaysInMonth(int year, int month);

// Seconds on a linear scale (since 1970-01-01 00:00:00), for differences and sums.
std::int64_t ToSeconds(const DateTime& d);
// The date at the given seconds; nullopt when it falls outside years 100..9999.
std::optional<DateTime> FromSeconds(std::int64_t seconds);

// Jet's serial: days since 30 Dec 1899; before it, the whole part counts days back and
// the fraction is still the time of day (-1.25 is 29 Dec 1899 06:00).
double ToSerial(const DateTime& d);
std::optional<DateTime> FromSerial(double serial);

// Day of the week, 1 = Sunday .. 7 = Saturday.
int Weekday(const DateTime& d);

// Week of the year as Jet counts it. firstDay: the day weeks start on, 1 = Sunday ..
// 7 = Saturday. firstWeek: 1 = the week of 1 January, 2 = the first week with four days
// of the new year, 3 = the first full week.
int WeekOfYear(const DateTime& d, int firstDay, int firstWeek);

// Adds a number of months, keeping the day unless the month is shorter (31 Jan + 1 month
// is 28 or 29 Feb). nullopt when the result leaves years 100..9999.
std::optional<DateTime> AddMonths(const DateTime& d, std::int64_t months);

}  // namespace appweb::db::jet
