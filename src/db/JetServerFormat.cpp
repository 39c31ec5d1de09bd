// Jet's Format(value[, pattern]) written for a database server (PostgreSQL): the named
// formats and the custom date and number patterns become the server's to_char, giving
// the texts the embedded database's Format gives (month/day/year dates, "$" currency,
// halves rounded away from zero). The pattern must be a text literal, since the
// server's pattern is made here, before the query runs.
#include "db/DbError.h"
#include "db/JetParser.h"

namespace appweb::db::jet {
namespace {

// Turns Jet's Format into PostgreSQL to_char expressions while the query is parsed. ServerFormat
// casts the value to text when no pattern is given. Otherwise it unquotes the literal pattern and
// tries the named formats without regard to case. A pattern holding 0 or # then goes through
// NumberPattern, and any other pattern through DatePattern; both throw DbError through Unsupported
// on any piece the server's pattern cannot express. The three constants are server patterns shared
// by the named formats and by DatePattern's c, ddddd, dddddd and ttttt.
constexpr std::string_view kShortDate = "FMMM/FMDD/YYYY";
constexpr std::string_view kLongDate = "FMDay, FMMonth FMDD, YYYY";
constexpr std::string_view kLongTime = "FMHH12:MI:SS AM";

std::string Unquoted(const Expr& e) {
  // A literal as QuoteText wrote it: 'text' with inner quotes doubled.
  std::string out;
  // Skips the enclosing quotes and, after copying a quote, skips the next character, so a doubled
  // quote yields one: 'it''s' gives it's.
  for (std::size_t i = 1; i + 1 < e.sql.size(); ++i) {
    out.push_back(e.sql[i]);
    if (e.sql[i] == '\'') ++i;
  }
  return out;
}

[[noreturn]] void Unsupported(std::string_view pattern) {
  throw DbError("Format pattern '" + std::string(pattern) +
                "' is not available on the database server.");
}

std::string ToChar(const std::string& value, std::string_view pattern, std::string_view type) {
  // The value is cast to the given type first, so to_char picks its numeric or timestamp form; the
  // pattern becomes a quoted text literal.
  return Cat({"to_char(CAST(", value, " AS ", type, "), ", common::QuotedStr(pattern), ")"});
}

// A number pattern of 0, #, "," and "." (Jet's "#,##0.00") as the server's.
std::string NumberPattern(std::string_view jet) {
  const std::size_t point = jet.find('.');
  const std::string_view whole = jet.substr(0, point);
  // Without a point the fraction is empty, and no "." is written below.
  const std::string_view fraction = point == std::string_view::npos ? "" : jet.substr(point + 1);
  int zeros = 0;
  bool grouping = false;
  for (char c : whole) {
    if (c == '0') ++zeros;
    else if (c == ',') grouping = true;
    else if (c != '#') Unsupported(jet);
  }
  std::string digits;  // 15 places, the last `zeros` of them always written
  // Commas go before places 3, 6, 9 and 12 when grouping. For example, "#,##0" (one zero) gives
  // FM999,999,999,999,990.
  for (int i = 0; i < 15; ++i) {
    if (grouping && i > 0 && (15 - i) % 3 == 0) digits += ',';
    digits += i >= 15 - zeros ? '0' : '9';
  }
  std::string out = "FM" + digits;
  if (point != std::string_view::npos) {
    out += '.';
    for (char c : fraction) {
      if (c == '0') out += '0';
      else if (c == '#') out += '9';
      else Unsupported(jet);
    }
  }
  return out;
}

// A custom date pattern (Jet's "dddd, mmmm d, yyyy hh:nn AM/PM") as the server's.
std::string DatePattern(std::string_view jet) {
  bool twelve = false;
  // Checks every five-character window, so an AM/PM anywhere in the pattern makes every hour
  // 12-hour, including hours written before it.
  for (std::size_t i = 0; i + 4 < jet.size() + 1; ++i) {
    if (EqualsNoCase(jet.substr(i, 5), "AM/PM")) twelve = true;
  }
  std::string out;
  bool afterHour = false;
  std::size_t i = 0;
  auto run = [&](char c) {
    std::size_t n = 0;
    while (i + n < jet.size() && common::LowerAscii(jet[i + n]) == c) ++n;
    return n;
  };
  auto literal = [&](std::string_view text) {
    out += '"';
    for (char c : text) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  };
  while (i < jet.size()) {
    const char c = common::LowerAscii(jet[i]);
    if (EqualsNoCase(jet.substr(i, 5), "AM/PM")) {
      // A lowercase first letter asks for lowercase am/pm; any other spelling gives upper case.
      out += jet[i] == 'a' ? "am" : "AM";
      i += 5;
      continue;
    }
    std::size_t n = 0;
    switch (c) {
      case 'y':
        n = run('y');
        if (n >= 4) {
          out += "YYYY";
          n = 4;
        } else if (n >= 2) {
          out += "YY";
          n = 2;
        } else {
          // A single y is the day of the year.
          out += "FMDDD";
        }
        break;
      case 'q': n = 1; out += "Q"; break;
      case 'm':
        n = std::min<std::size_t>(run('m'), 4);
        // An m straight after an hour means minutes, as in "hh:mm". Literals such as ":" continue
        // before afterHour is reset at the end of the loop, and so does h itself, so the flag
        // survives the colon.
        if (afterHour && n <= 2) out += n == 2 ? "MI" : "FMMI";
        else out += n == 4 ? "FMMonth" : n == 3 ? "Mon" : n == 2 ? "MM" : "FMMM";
        break;
      case 'd':
        n = std::min<std::size_t>(run('d'), 6);
        out += n == 6 ? std::string(kLongDate)
               : n == 5 ? std::string(kShortDate)
               : n == 4 ? std::string("FMDay")
               : n == 3 ? std::string("Dy")
               : n == 2 ? std::string("DD") : std::string("FMDD");
        break;
      case 'w':
        n = run('w');
        // Only a single w, the weekday number, is accepted.
        if (n != 1) Unsupported(jet);
        out += "D";
        break;
      case 'h':
        n = std::min<std::size_t>(run('h'), 2);
        out += twelve ? (n == 2 ? "HH12" : "FMHH12") : (n == 2 ? "HH24" : "FMHH24");
        i += n;
        afterHour = true;
        continue;
      case 'n':
        n = std::min<std::size_t>(run('n'), 2);
        out += n == 2 ? "MI" : "FMMI";
        break;
      case 's':
        n = std::min<std::size_t>(run('s'), 2);
        out += n == 2 ? "SS" : "FMSS";
        break;
      case 'c': n = 1; out += Cat({kShortDate, " ", kLongTime}); break;
      case 't':
        n = run('t');
        // Only ttttt, the long time, is accepted; other runs of t are refused.
        if (n != 5) Unsupported(jet);
        out += kLongTime;
        break;
      case '"': {
        // Text between double quotes is written as a server literal; an unclosed quote is refused.
        const std::size_t end = jet.find('"', i + 1);
        if (end == std::string_view::npos) Unsupported(jet);
        literal(jet.substr(i + 1, end - i - 1));
        i = end + 1;
        continue;
      }
      case '\\':
        if (i + 1 >= jet.size()) Unsupported(jet);
        literal(jet.substr(i + 1, 1));
        i += 2;
        continue;
      default:
        // Any other letter would be read by to_char as a pattern code, so it is refused; other
        // characters are copied as literals.
        if (c >= 'a' && c <= 'z') Unsupported(jet);
        literal(jet.substr(i, 1));
        i += 1;
        continue;
    }
    i += n;
    // Any token but m ends the minutes reading that follows an hour.
    if (c != 'm') afterHour = false;
  }
  return out;
}

}  // namespace

Expr Parser::ServerFormat(const std::vector<Expr>& args, int depth) {
  const Expr value = Value(args[0]);
  auto make = [&](std::string sql) { return Make(std::move(sql), Type::Text, true, depth); };
  // With no pattern, the value is only cast to text.
  if (args.size() == 1) {
    // Numbers in their shortest form ("32.38", not numeric's "32.3800"); dates as stored.
    if (value.type == Type::Number) return make(Cat({"CAST(CAST(", value.sql, " AS float8) AS text)"}));
    return make(Cat({"CAST(", value.sql, " AS text)"}));
  }
  // A third argument, or a pattern that is not a literal, is refused.
  if (args.size() > 2 || !args[1].literal) {
    throw DbError(
        "Format needs its pattern as a text such as 'yyyy-mm-dd' on the database server, and "
        "takes no first day of the week there.");
  }
  const std::string pattern = Unquoted(args[1]);
  const std::string& v = value.sql;
  auto named = [&](std::string_view name) { return EqualsNoCase(pattern, name); };
  if (named("General Date")) {
    // Values at exactly midnight show only the date; others show both date and long time.
    return make(Cat({"CASE WHEN CAST(", v, " AS timestamp) = date_trunc('day', CAST(", v,
                     " AS timestamp)) THEN ", ToChar(v, kShortDate, "timestamp"), " ELSE ",
                     ToChar(v, Cat({kShortDate, " ", kLongTime}), "timestamp"), " END"}));
  }
  if (named("Long Date")) return make(ToChar(v, kLongDate, "timestamp"));
  if (named("Medium Date")) return make(ToChar(v, "DD-Mon-YY", "timestamp"));
  if (named("Short Date")) return make(ToChar(v, kShortDate, "timestamp"));
  if (named("Long Time")) return make(ToChar(v, kLongTime, "timestamp"));
  if (named("Medium Time")) return make(ToChar(v, "HH12:MI AM", "timestamp"));
  if (named("Short Time")) return make(ToChar(v, "HH24:MI", "timestamp"));
  if (named("General Number")) return make(Cat({"CAST(CAST(", v, " AS float8) AS text)"}));
  // The "$" is joined in front of the to_char text, so 1234.5 gives $1,234.50.
  if (named("Currency")) return make(Cat({"'$' || ", ToChar(v, NumberPattern("#,##0.00"), "numeric")}));
  if (named("Fixed")) return make(ToChar(v, NumberPattern("0.00"), "numeric"));
  if (named("Standard")) return make(ToChar(v, NumberPattern("#,##0.00"), "numeric"));
  if (named("Percent")) {
    // Multiplies by 100 before formatting, so 0.125 gives 12.50%.
    return make(Cat({ToChar(Cat({"CAST(", v, " AS numeric) * 100"}), NumberPattern("0.00"), "numeric"),
                     " || '%'"}));
  }
  for (const auto& [name, yes, no] : {std::tuple{"Yes/No", "Yes", "No"},
                                      std::tuple{"True/False", "True", "False"},
                                      std::tuple{"On/Off", "On", "Off"}}) {
    if (named(name)) {
      // A nonzero value gives the first word and zero gives the second; null matches neither WHEN,
      // so the CASE yields null.
      return make(Cat({"CASE WHEN CAST(", v, " AS float8) <> 0 THEN '", yes, "' WHEN CAST(", v,
                       " AS float8) = 0 THEN '", no, "' END"}));
    }
  }
  // Any 0 or # makes the pattern a number pattern, even when other characters in it would suit a
  // date.
  if (pattern.find_first_of("0#") != std::string::npos) {
    return make(ToChar(v, NumberPattern(pattern), "numeric"));
  }
  // Every remaining pattern is read as a custom date pattern.
  return make(ToChar(v, DatePattern(pattern), "timestamp"));
}

}  // namespace appweb::db::jet
