// Jet's Format patterns, in the United States English settings: the named formats
// (General Date, Long Date, Medium Date, Short Date, Long Time, Medium Time, Short Time;
// General Number, Currency, Fixed, Standard, Percent, Scientific, Yes/No, True/False,
// On/Off) and custom patterns built from date parts (d dd ddd dddd m mm mmm mmmm yy yyyy
// q y w ww h hh n nn s ss AM/PM c) or number parts (0 # . , % E+ E-, up to three
// sections separated by ";"). Text in "quotes" and after a backslash is written as it is.
// Numbers round halves away from zero, on their decimal digits, as Format does.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "common/Text.h"
#include "db/JetLexer.h"
#include "db/JetRuntime.h"

namespace appweb::db::jet {
namespace {

const char* const kMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};
const char* const kDays[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                              "Thursday", "Friday", "Saturday"};

struct Named {
  std::string_view name, pattern;
};
constexpr Named kNamedNumbers[] = {
    {"Currency", "$#,##0.00;($#,##0.00)"}, {"Fixed", "0.00"},       {"Standard", "#,##0.00"},
    {"Percent", "0.00%"},                  {"Scientific", "0.00E+00"}};
constexpr Named kNamedDates[] = {{"Long Date", "dddd, mmmm d, yyyy"},
                                 {"Medium Date", "dd-mmm-yy"},
                                 {"Short Date", "m/d/yyyy"},
                                 {"Long Time", "h:nn:ss AM/PM"},
                                 {"Medium Time", "hh:nn AM/PM"},
                                 {"Short Time", "hh:nn"}};

std::string Two(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

bool StartsNoCase(std::string_view s, std::size_t at, std::string_view word) {
  return s.size() - at >= word.size() && EqualsNoCase(s.substr(at, word.size()), word);
}

// |value| rounded half away from zero to the given decimal places, as decimal digits:
// the whole part (no leading zeros; empty for zero) and exactly `places` fraction digits.
// Works on the 15 significant digits of the double, so 1.005 rounds to 1.01.
void DecimalDigits(double value, int places, std::string& whole, std::string& fraction) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
  std::string digits;
  const char* p = buf;
  for (; *p && *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9') digits.push_back(*p);
  }
  const int exponent = *p ? std::atoi(p + 1) : 0;
  int point = exponent + 1;  // digits[0..point) is the whole part
  if (point < 0) {
    digits.insert(0, static_cast<std::size_t>(-point), '0');
    point = 0;
  }
  const std::size_t keep = static_cast<std::size_t>(point + places);
  if (digits.size() < keep + 1) digits.append(keep + 1 - digits.size(), '0');
  const bool up = digits[keep] >= '5';
  digits.resize(keep);
  if (up) {
    std::size_t i = keep;
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0) {
      digits.insert(digits.begin(), '1');
      ++point;
    } else {
      ++digits[i - 1];
    }
  }
  whole = digits.substr(0, static_cast<std::size_t>(point));
  fraction = digits.substr(static_cast<std::size_t>(point));
  const std::size_t nonZero = whole.find_first_not_of('0');
  whole = nonZero == std::string::npos ? "" : whole.substr(nonZero);
}

std::vector<std::string_view> Sections(std::string_view pattern) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '"') quoted = !quoted;
    if (!quoted && pattern[i] == '\\') ++i;
    if (!quoted && i < pattern.size() && pattern[i] == ';') {
      out.push_back(pattern.substr(start, i - start));
      start = i + 1;
    }
  }
  out.push_back(pattern.substr(start));
  return out;
}

// One number section, cut into literals and placeholders.
struct Piece {
  enum Kind { Literal, Whole, Point, Fraction, Exponent } kind;
  std::string text;  // Literal: the text; Whole/Fraction: "0" or "#"; Exponent: "+" or "-"
  int expDigits = 0;
};

std::string FormatSection(double value, std::string_view s, bool minus) {
  std::vector<Piece> pieces;
  bool thousands = false, percent = false, afterPoint = false, scientific = false;
  int fracPlaces = 0, fracZeros = 0, wholeZeros = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"') {
      const std::size_t end = s.find('"', i + 1);
      const std::size_t stop = end == std::string_view::npos ? s.size() : end;
      pieces.push_back({Piece::Literal, std::string(s.substr(i + 1, stop - i - 1))});
      i = stop;
    } else if (c == '\\' && i + 1 < s.size()) {
      pieces.push_back({Piece::Literal, std::string(1, s[++i])});
    } else if ((c == '0' || c == '#') && !scientific) {
      pieces.push_back({afterPoint ? Piece::Fraction : Piece::Whole, std::string(1, c)});
      if (afterPoint) {
        ++fracPlaces;
        if (c == '0') fracZeros = fracPlaces;
      } else if (c == '0') {
        ++wholeZeros;
      }
    } else if (c == '.' && !afterPoint && !scientific) {
      afterPoint = true;
      pieces.push_back({Piece::Point, "."});
    } else if (c == ',' && !afterPoint) {
      thousands = true;
    } else if ((c == 'E' || c == 'e') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) {
      scientific = true;
      Piece p{Piece::Exponent, std::string(1, s[i + 1])};
      i += 2;
      while (i < s.size() && (s[i] == '0' || s[i] == '#')) ++p.expDigits, ++i;
      --i;
      p.text = std::string(1, c) + p.text;
      pieces.push_back(p);
    } else {
      if (c == '%') percent = true;
      pieces.push_back({Piece::Literal, std::string(1, c)});
    }
  }
  if (percent) value *= 100;
  int exponent = 0;
  if (scientific && value != 0) {
    const int wholePlaces = std::max(1, static_cast<int>(std::count_if(
        pieces.begin(), pieces.end(), [](const Piece& p) { return p.kind == Piece::Whole; })));
    exponent = static_cast<int>(std::floor(std::log10(std::fabs(value)))) - (wholePlaces - 1);
    value /= std::pow(10.0, exponent);
    std::string w, f;
    DecimalDigits(value, fracPlaces, w, f);
    if (static_cast<int>(w.size()) > wholePlaces) value /= 10, ++exponent;
  }
  std::string whole, fraction;
  DecimalDigits(value, fracPlaces, whole, fraction);
  while (static_cast<int>(fraction.size()) > fracZeros && !fraction.empty() && fraction.back() == '0') {
    fraction.pop_back();
  }
  if (static_cast<int>(whole.size()) < wholeZeros) whole.insert(0, wholeZeros - whole.size(), '0');
  if (thousands && whole.size() > 3) {
    std::string grouped;
    for (std::size_t i = 0; i < whole.size(); ++i) {
      if (i > 0 && (whole.size() - i) % 3 == 0) grouped.push_back(',');
      grouped.push_back(whole[i]);
    }
    whole.swap(grouped);
  }
  // Fill the whole-part placeholders from the right; the leftmost takes what is left.
  std::vector<std::string> fill(pieces.size());
  int lastWhole = -1, firstWhole = -1;
  for (int i = 0; i < static_cast<int>(pieces.size()); ++i) {
    if (pieces[i].kind == Piece::Whole) {
      if (firstWhole < 0) firstWhole = i;
      lastWhole = i;
    }
  }
  std::size_t left = whole.size();
  for (int i = lastWhole; i >= 0 && i >= firstWhole; --i) {
    if (pieces[i].kind != Piece::Whole) continue;
    if (i == firstWhole) {
      fill[i] = whole.substr(0, left);
    } else if (left > 0) {
      fill[i] = whole.substr(--left, 1);
    }
  }
  std::string out = minus ? "-" : "";
  std::size_t nextFraction = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Piece& p = pieces[i];
    switch (p.kind) {
      case Piece::Literal: out += p.text; break;
      case Piece::Whole: out += fill[i]; break;
      case Piece::Point: out += '.'; break;
      case Piece::Fraction:
        if (nextFraction < fraction.size()) out += fraction[nextFraction++];
        break;
      case Piece::Exponent: {
        std::string digits = std::to_string(std::abs(exponent));
        if (static_cast<int>(digits.size()) < p.expDigits) digits.insert(0, p.expDigits - digits.size(), '0');
        out += p.text[0];
        if (exponent < 0) {
          out += '-';
        } else if (p.text[1] == '+') {
          out += '+';
        }
        out += digits;
        break;
      }
    }
  }
  return out;
}

}  // namespace

bool PatternLooksLikeDate(std::string_view pattern) {
  if (EqualsNoCase(pattern, "General Date")) return true;
  for (const Named& n : kNamedDates) {
    if (EqualsNoCase(pattern, n.name)) return true;
  }
  for (const Named& n : kNamedNumbers) {
    if (EqualsNoCase(pattern, n.name)) return false;
  }
  if (EqualsNoCase(pattern, "General Number") || EqualsNoCase(pattern, "Yes/No") ||
      EqualsNoCase(pattern, "True/False") || EqualsNoCase(pattern, "On/Off")) {
    return false;
  }
  bool quoted = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = common::LowerAscii(pattern[i]);
    if (pattern[i] == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\\') {
      ++i;
    } else if (c == 'e' && i + 1 < pattern.size() && (pattern[i + 1] == '+' || pattern[i + 1] == '-')) {
      ++i;
    } else if (std::string_view("dmyhnsqwct").find(c) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

std::string FormatNumber(double d, std::string_view pattern) {
  if (!std::isfinite(d) || EqualsNoCase(pattern, "General Number")) return NumberText(d);
  if (EqualsNoCase(pattern, "Yes/No")) return d != 0 ? "Yes" : "No";
  if (EqualsNoCase(pattern, "True/False")) return d != 0 ? "True" : "False";
  if (EqualsNoCase(pattern, "On/Off")) return d != 0 ? "On" : "Off";
  for (const Named& n : kNamedNumbers) {
    if (EqualsNoCase(pattern, n.name)) pattern = n.pattern;
  }
  const std::vector<std::string_view> sections = Sections(pattern);
  if (d < 0 && sections.size() >= 2 && !sections[1].empty()) {
    return FormatSection(-d, sections[1], false);
  }
  if (d == 0 && sections.size() >= 3 && !sections[2].empty()) {
    return FormatSection(0, sections[2], false);
  }
  return FormatSection(std::fabs(d), sections[0], d < 0);
}

std::string FormatDate(const DateTime& d, std::string_view pattern) {
  if (EqualsNoCase(pattern, "General Date")) {
    const bool noTime = d.hour == 0 && d.minute == 0 && d.second == 0;
    const bool noDate = d.year == 1899 && d.month == 12 && d.day == 30;
    if (noTime) return FormatDate(d, "m/d/yyyy");
    if (noDate) return FormatDate(d, "h:nn:ss AM/PM");
    return FormatDate(d, "m/d/yyyy h:nn:ss AM/PM");
  }
  for (const Named& n : kNamedDates) {
    if (EqualsNoCase(pattern, n.name)) pattern = n.pattern;
  }
  // A 12-hour clock when the pattern shows AM/PM anywhere outside quotes.
  bool twelve = false;
  for (std::size_t i = 0, quoted = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '"') quoted = !quoted;
    if (!quoted && (StartsNoCase(pattern, i, "am/pm") || StartsNoCase(pattern, i, "a/p") ||
                    StartsNoCase(pattern, i, "ampm"))) {
      twelve = true;
    }
  }
  const int hour12 = d.hour % 12 == 0 ? 12 : d.hour % 12;
  std::string out;
  bool afterHour = false;  // "m" right after an hour means minutes
  for (std::size_t i = 0; i < pattern.size();) {
    const char c = common::LowerAscii(pattern[i]);
    std::size_t run = 1;
    while (i + run < pattern.size() && common::LowerAscii(pattern[i + run]) == c) ++run;
    if (pattern[i] == '"') {
      const std::size_t end = pattern.find('"', i + 1);
      const std::size_t stop = end == std::string_view::npos ? pattern.size() : end;
      out += pattern.substr(i + 1, stop - i - 1);
      i = stop + 1;
      continue;
    }
    if (pattern[i] == '\\' && i + 1 < pattern.size()) {
      out += pattern[i + 1];
      i += 2;
      continue;
    }
    if (StartsNoCase(pattern, i, "am/pm") || StartsNoCase(pattern, i, "ampm")) {
      const bool upper = pattern[i] == 'A';
      out += d.hour < 12 ? (upper ? "AM" : "am") : (upper ? "PM" : "pm");
      i += StartsNoCase(pattern, i, "am/pm") ? 5 : 4;
      continue;
    }
    if (StartsNoCase(pattern, i, "a/p")) {
      const bool upper = pattern[i] == 'A';
      out += d.hour < 12 ? (upper ? "A" : "a") : (upper ? "P" : "p");
      i += 3;
      continue;
    }
    bool isHour = false;
    switch (c) {
      case 'c': out += FormatDate(d, "General Date"); run = 1; break;
      case 'd':
        run = std::min<std::size_t>(run, 6);
        if (run == 1) out += std::to_string(d.day);
        if (run == 2) out += Two(d.day);
        if (run == 3) out += std::string(kDays[Weekday(d) - 1]).substr(0, 3);
        if (run == 4) out += kDays[Weekday(d) - 1];
        if (run == 5) out += FormatDate(d, "m/d/yyyy");
        if (run == 6) out += FormatDate(d, "dddd, mmmm d, yyyy");
        break;
      case 'm':
        run = std::min<std::size_t>(run, 4);
        if (run <= 2 && afterHour) {
          out += run == 1 ? std::to_string(d.minute) : Two(d.minute);
        } else if (run <= 2) {
          out += run == 1 ? std::to_string(d.month) : Two(d.month);
        } else {
          out += run == 3 ? std::string(kMonths[d.month - 1]).substr(0, 3) : kMonths[d.month - 1];
        }
        break;
      case 'y':
        if (run >= 4) {
          run = 4;
          out += std::to_string(d.year);
        } else if (run >= 2) {
          run = 2;
          out += Two(d.year % 100);
        } else {
          out += std::to_string(DaysFromCivil(d.year, d.month, d.day) - DaysFromCivil(d.year, 1, 1) + 1);
        }
        break;
      case 'q': run = 1; out += std::to_string((d.month - 1) / 3 + 1); break;
      case 'w':
        run = std::min<std::size_t>(run, 2);
        out += std::to_string(run == 1 ? Weekday(d) : WeekOfYear(d, 1, 1));
        break;
      case 'h': {
        run = std::min<std::size_t>(run, 2);
        const int h = twelve ? hour12 : d.hour;
        out += run == 1 ? std::to_string(h) : Two(h);
        isHour = true;
        break;
      }
      case 'n': run = std::min<std::size_t>(run, 2); out += run == 1 ? std::to_string(d.minute) : Two(d.minute); break;
      case 's': run = std::min<std::size_t>(run, 2); out += run == 1 ? std::to_string(d.second) : Two(d.second); break;
      case 't':
        if (run >= 5) {
          run = 5;
          out += FormatDate(d, "h:nn:ss AM/PM");
          break;
        }
        out.append(pattern.substr(i, run));
        break;
      default:
        run = 1;
        out += pattern[i];
        i += run;
        continue;  // literals keep "m" after an hour meaning minutes ("hh:mm")
    }
    afterHour = isHour;
    i += run;
  }
  return out;
}

}  // namespace appweb::db::jet
