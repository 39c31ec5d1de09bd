// Registration of the jet_ SQL functions, the shared value helpers, Jet's operators
// ("+", "-", "&", "/", "\", Mod, "^"), its conversions (CStr, CInt, CDate, Val, ...),
// and numeric functions.
#include "db/JetRuntime.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "db/DbError.h"

namespace appweb::db::jet {
namespace {

using Args = sqlite3_value**;

bool IsNumeric(sqlite3_value* v) {
  const int t = sqlite3_value_type(v);
  return t == SQLITE_INTEGER || t == SQLITE_FLOAT;
}

// An empty date is reported as an Overflow named after fn rather than as a Null, so a date outside
// the range DateTime can hold raises an error for that row.
void ResultDate(sqlite3_context* ctx, const std::optional<DateTime>& d, const char* fn) {
  if (!d) {
    Overflow(ctx, fn);
    return;
  }
  ResultText(ctx, StoredText(*d));
}

// A date text and a number of days, in either order: the date that many days on.
bool AddDays(sqlite3_context* ctx, sqlite3_value* date, double days, double sign) {
  // Returns false only when the text does not parse as a date, and then nothing has been set as
  // the result, so the caller may still try another reading; true means a result or an error is
  // already set.
  const auto d = ParseDate(TextOf(date));
  if (!d) return false;
  // Days become whole seconds, rounded: 1.5 days is 129600 seconds; sign is -1 when Subtract takes
  // days off a date.
  const double seconds = std::round(sign * days * 86400.0);
  // Past a trillion seconds the shift is refused before the cast to int64, and true is returned
  // because the Overflow error is already the result.
  if (std::fabs(seconds) > 1e12) {
    Overflow(ctx, "date arithmetic");
    return true;
  }
  ResultDate(ctx, FromSeconds(ToSeconds(*d) + static_cast<std::int64_t>(seconds)), "date arithmetic");
  return true;
}

// Two numbers, or a type mismatch reported.
bool Numbers(sqlite3_context* ctx, sqlite3_value* a, sqlite3_value* b, double& x, double& y,
             const char* op) {
  // NumberOf also reads texts that hold a number, so "12" passes here; a Null never reaches this,
  // as every caller checks for Nulls first.
  const auto nx = NumberOf(a), ny = NumberOf(b);
  if (!nx || !ny) {
    TypeMismatch(ctx, op);
    return false;
  }
  x = *nx, y = *ny;
  return true;
}

// Integer arithmetic when both are integers and the result fits; doubles otherwise.
void ResultSumOrDifference(sqlite3_context* ctx, sqlite3_value* a, sqlite3_value* b, bool add,
                           const char* op) {
  // Fast path for two integers; the builtin returns true on overflow, and then the sum falls
  // through to doubles: 9223372036854775807 + 1 gives a float near 9.22e18 instead of wrapping.
  if (sqlite3_value_type(a) == SQLITE_INTEGER && sqlite3_value_type(b) == SQLITE_INTEGER) {
    long long r = 0;
    const long long x = sqlite3_value_int64(a), y = sqlite3_value_int64(b);
    if (!(add ? __builtin_add_overflow(x, y, &r) : __builtin_sub_overflow(x, y, &r))) {
      sqlite3_result_int64(ctx, r);
      return;
    }
  }
  // Reached also when a side is a text that reads as a number; any other text is reported as a
  // type mismatch.
  double x = 0, y = 0;
  if (!Numbers(ctx, a, b, x, y, op)) return;
  sqlite3_result_double(ctx, add ? x + y : x - y);
}

void Add(sqlite3_context* ctx, int, Args argv) {
  // Unlike "&", Jet's "+" gives Null when either side is Null.
  if (AnyNull(2, argv)) return sqlite3_result_null(ctx);
  sqlite3_value *a = argv[0], *b = argv[1];
  // Two stored numbers go straight to arithmetic; a date text beside a number moves the date, and
  // any other mix joins as text, as does a date whose text then fails to parse.
  if (!IsNumeric(a) || !IsNumeric(b)) {
    // A date and a number: the date that many days on; otherwise texts join.
    if (IsNumeric(b) && IsStoredDate(TextOf(a)) &&
        AddDays(ctx, a, sqlite3_value_double(b), 1)) {
      return;
    }
    if (IsNumeric(a) && IsStoredDate(TextOf(b)) &&
        AddDays(ctx, b, sqlite3_value_double(a), 1)) {
      return;
    }
    return ResultText(ctx, ValueText(a) + ValueText(b));
  }
  ResultSumOrDifference(ctx, a, b, true, "+");
}

void Subtract(sqlite3_context* ctx, int, Args argv) {
  if (AnyNull(2, argv)) return sqlite3_result_null(ctx);
  sqlite3_value *a = argv[0], *b = argv[1];
  // Only a date on the left is treated as a date; a number minus a date goes to plain arithmetic
  // and is a type mismatch unless the date text reads as a number.
  if (sqlite3_value_type(a) == SQLITE_TEXT && IsStoredDate(TextOf(a))) {
    if (IsNumeric(b) && AddDays(ctx, a, sqlite3_value_double(b), -1)) return;
    if (sqlite3_value_type(b) == SQLITE_TEXT && IsStoredDate(TextOf(b))) {
      const auto x = ParseDate(TextOf(a)), y = ParseDate(TextOf(b));
      // Date minus date is the gap in days as a double: one day and twelve hours apart gives 1.5.
      sqlite3_result_double(ctx, static_cast<double>(ToSeconds(*x) - ToSeconds(*y)) / 86400.0);
      return;
    }
  }
  // Also reached when the left date has a non-date text on its right.
  ResultSumOrDifference(ctx, a, b, false, "-");
}

void Divide(sqlite3_context* ctx, int, Args argv) {
  if (AnyNull(2, argv)) return sqlite3_result_null(ctx);
  double x = 0, y = 0;
  if (!Numbers(ctx, argv[0], argv[1], x, y, "/")) return;
  // A zero divisor raises Jet's error instead of SQLite's Null; the quotient is always a double,
  // so 7 / 2 gives 3.5.
  if (y == 0) return sqlite3_result_error(ctx, "Division by zero.", -1);
  sqlite3_result_double(ctx, x / y);
}

// "\" and Mod round both sides to whole numbers first, as Jet does; a Null on either
// side gives Null (set as the result, and false returned).
bool WholeOperands(sqlite3_context* ctx, Args argv, const char* op, long long& x, long long& y) {
  // Two integers that a double holds exactly are whole already: the rounding would
  // give them back unchanged, so they skip the way through doubles (a Mod in a join's
  // condition runs once for every row the join reads).
  constexpr long long kExact = 1LL << 53;
  if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER && sqlite3_value_type(argv[1]) == SQLITE_INTEGER) {
    x = sqlite3_value_int64(argv[0]), y = sqlite3_value_int64(argv[1]);
    // Both sides are at most 2^53 in size, so the rounding through doubles could not change them.
    if (x >= -kExact && x <= kExact && y >= -kExact && y <= kExact) {
      if (y != 0) return true;
      sqlite3_result_error(ctx, "Division by zero.", -1);
      return false;
    }
  }
  // Checked after the fast path, which only integers can take.
  if (AnyNull(2, argv)) {
    sqlite3_result_null(ctx);
    return false;
  }
  double a = 0, b = 0;
  if (!Numbers(ctx, argv[0], argv[1], a, b, op)) return false;
  a = RoundHalfEven(a), b = RoundHalfEven(b);
  // Keeps the casts to long long below within range, whose limit is about 9.22e18.
  if (std::fabs(a) > 9.2e18 || std::fabs(b) > 9.2e18) {
    Overflow(ctx, op);
    return false;
  }
  x = static_cast<long long>(a), y = static_cast<long long>(b);
  // A divisor that rounds to zero, such as 0.4, is a division by zero too.
  if (y == 0) {
    sqlite3_result_error(ctx, "Division by zero.", -1);
    return false;
  }
  return true;
}

void IntegerDivide(sqlite3_context* ctx, int, Args argv) {
  long long x = 0, y = 0;
  if (!WholeOperands(ctx, argv, "\\", x, y)) return;
  // The one quotient of long longs that cannot be represented is reported as an Overflow.
  if (x == std::numeric_limits<long long>::min() && y == -1) return Overflow(ctx, "\\");
  sqlite3_result_int64(ctx, x / y);
}

void Modulo(sqlite3_context* ctx, int, Args argv) {
  long long x = 0, y = 0;
  if (!WholeOperands(ctx, argv, "Mod", x, y)) return;
  // A divisor of -1 always leaves 0, given directly so that the minimum long long never meets %
  // -1; otherwise the sign follows x: -7 Mod 3 gives -1.
  sqlite3_result_int64(ctx, y == -1 ? 0 : x % y);
}

void Power(sqlite3_context* ctx, int, Args argv) {
  if (AnyNull(2, argv)) return sqlite3_result_null(ctx);
  double x = 0, y = 0;
  if (!Numbers(ctx, argv[0], argv[1], x, y, "^")) return;
  // NaN comes from cases such as a negative base with a fractional power; infinity from 10^400 or
  // 0^-1.
  const double r = std::pow(x, y);
  if (std::isnan(r)) return InvalidCall(ctx, "^");
  if (std::isinf(r)) return Overflow(ctx, "^");
  sqlite3_result_double(ctx, r);
}

// "&": texts joined, Null as empty; Null only when every part is Null.
void Concat(sqlite3_context* ctx, int argc, Args argv) {
  // Registered with -1 arguments, so one call takes a whole "&" chain; Null & "a" gives "a", and
  // Null & Null gives Null.
  std::string out;
  bool any = false;
  for (int i = 0; i < argc; ++i) {
    if (sqlite3_value_type(argv[i]) == SQLITE_NULL) continue;
    any = true;
    out += ValueText(argv[i]);
  }
  if (!any) return sqlite3_result_null(ctx);
  ResultText(ctx, out);
}

// TOP n PERCENT: how many of count rows to keep, rounded up.
void TopPercent(sqlite3_context* ctx, int, Args argv) {
  // The count is rounded up: 10 percent of 25 rows keeps 3, not 2.5; SQLite reads a Null argument
  // as 0.
  const double rows = std::ceil(sqlite3_value_double(argv[0]) * sqlite3_value_double(argv[1]) / 100.0);
  sqlite3_result_int64(ctx, static_cast<long long>(rows));
}

// --- conversions -------------------------------------------------------------------

void CStr(sqlite3_context* ctx, int, Args argv) {
  if (AnyNull(1, argv)) return sqlite3_result_null(ctx);
  // Numbers are written through ValueText, so a float 3.0 becomes "3".
  ResultText(ctx, ValueText(argv[0]));
}

// Lo and Hi are the target type's range as registered below; the value is rounded half to even
// before the range check, so CInt(2.5) gives 2 and CInt(32767.5) rounds to 32768 and overflows.
template <long long Lo, long long Hi>
void WholeConversion(sqlite3_context* ctx, int, Args argv) {
  if (AnyNull(1, argv)) return sqlite3_result_null(ctx);
  const auto n = NumberOf(argv[0]);
  if (!n) return TypeMismatch(ctx, "a conversion to a whole number");
  const double r = RoundHalfEven(*n);
  if (r < static_cast<double>(Lo) || r > static_cast<double>(Hi)) return Overflow(ctx, "a conversion");
  sqlite3_result_int64(ctx, static_cast<long long>(r));
}

void CBool(sqlite3_context* ctx, int, Args argv) {
  if (AnyNull(1, argv)) return sqlite3_result_null(ctx);
  // The words True and False are matched in any case; Jet's True is -1.
  if (sqlite3_value_type(argv[0]) == SQLITE_TEXT) {
    const std::string_view t = TextOf(argv[0]);
    if (t.size() == 4 && sqlite3_strnicmp(t.data(), "true", 4) == 0) return sqlite3_result_int(ctx, -1);
    if (t.size() == 5 && sqlite3_strnicmp(t.data(), "false", 5) == 0) return sqlite3_result_int(ctx, 0);
  }
  // Any other text must read as a number: "0" gives 0, "2" gives -1, "yes" is a mismatch.
  const auto n = NumberOf(argv[0]);
  if (!n) return TypeMismatch(ctx, "CBool");
  sqlite3_result_int(ctx, *n != 0 ? -1 : 0);
}

void CDbl(sqlite3_context* ctx, int, Args argv) {
  if (AnyNull(1, argv)) return sqlite3_result_null(ctx);
  const auto n = NumberOf(argv[0]);
  if (!n) return TypeMismatch(ctx, "CDbl");
  sqlite3_result_double(ctx, *n);
}

void CCur(sqlite3_context* ctx, int, Args argv) {  // Currency keeps four decimals
  if (AnyNull(1, argv)) return sqlite3_result_null(ctx);
  const auto n = NumberOf(argv[0]);
  if (!n) return TypeMismatch(ctx, "CCur");
  // Scaled by 10000, rounded half to even and scaled back; the result is still a double.
  sqlite3_result_double(ctx, RoundHalfEven(*n * 10000.0) / 10000.0);
}

void CDate(sqlite3_context* ctx, int, Args argv) {
  if (AnyNull(1, argv)) return sqlite3_result_null(ctx);
  // DateOf takes numbers as serial dates as well as date texts.
  const auto d = DateOf(argv[0]);
  if (!d) return TypeMismatch(ctx, "CDate");
  ResultText(ctx, StoredText(*d));
}

// Val reads the number at the start of a text, skipping blanks anywhere in it, and
// stops at the first character that cannot continue it: Val(" 1 615 Main St") = 1615.
void Val(sqlite3_context* ctx, int, Args argv) {
  if (AnyNull(1, argv)) return sqlite3_result_null(ctx);
  // Stored numbers come back unchanged, as doubles.
  if (IsNumeric(argv[0])) return sqlite3_result_double(ctx, sqlite3_value_double(argv[0]));
  std::string digits;
  bool point = false, exponent = false, any = false;
  // A sign is kept only at the start or right after the exponent mark, one point only before any
  // exponent, and d or D is read as an exponent like e once a digit is seen: Val("1.5d3x") gives
  // 1500, Val("12+3") gives 12.
  for (char c : TextOf(argv[0])) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    const char last = digits.empty() ? '\0' : digits.back();
    if (c >= '0' && c <= '9') {
      digits.push_back(c);
      any = true;
    } else if ((c == '-' || c == '+') && (digits.empty() || last == 'E')) {
      digits.push_back(c);
    } else if (c == '.' && !point && !exponent) {
      digits.push_back(c);
      point = true;
    } else if ((c == 'e' || c == 'E' || c == 'd' || c == 'D') && any && !exponent) {
      digits.push_back('E');
      exponent = true;
    } else {
      break;
    }
  }
  // With no digit, as in Val("abc") or Val("-"), the result is 0; a trailing mark such as "1E" is
  // ignored by strtod, giving 1.
  const double d = any ? std::strtod(digits.c_str(), nullptr) : 0.0;
  // A value too large for a double, such as "1e999", gives 0.
  sqlite3_result_double(ctx, std::isfinite(d) ? d : 0.0);
}

// --- numbers -----------------------------------------------------------------------

// Applies f to a number; whole numbers stay whole where f keeps them so.
template <double (*F)(double), bool KeepsWhole>
void NumberFunction(sqlite3_context* ctx, int, Args argv) {
  if (AnyNull(1, argv)) return sqlite3_result_null(ctx);
  // Int and Fix differ only on negative fractions: Int(-2.5) is -3, Fix(-2.5) is -2.
  if (KeepsWhole && sqlite3_value_type(argv[0]) == SQLITE_INTEGER) {
    return sqlite3_result_value(ctx, argv[0]);
  }
  const auto n = NumberOf(argv[0]);
  if (!n) return TypeMismatch(ctx, "a numeric function");
  sqlite3_result_double(ctx, F(*n));
}

double Floor(double d) { return std::floor(d); }
double Trunc(double d) { return std::trunc(d); }

void Abs(sqlite3_context* ctx, int, Args argv) {
  if (AnyNull(1, argv)) return sqlite3_result_null(ctx);
  // The minimum long long has no positive counterpart, so it takes the double path.
  if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER) {
    const long long v = sqlite3_value_int64(argv[0]);
    if (v != std::numeric_limits<long long>::min()) return sqlite3_result_int64(ctx, v < 0 ? -v : v);
  }
  const auto n = NumberOf(argv[0]);
  if (!n) return TypeMismatch(ctx, "Abs");
  sqlite3_result_double(ctx, std::fabs(*n));
}

void Round(sqlite3_context* ctx, int argc, Args argv) {
  // A Null in either argument gives Null.
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  const auto n = NumberOf(argv[0]);
  if (!n) return TypeMismatch(ctx, "Round");
  const int places = argc > 1 ? sqlite3_value_int(argv[1]) : 0;
  // Places outside 0 to 15 are an invalid call, checked before an integer is returned unchanged.
  if (places < 0 || places > 15) return InvalidCall(ctx, "Round");
  if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER) return sqlite3_result_value(ctx, argv[0]);
  const double scale = std::pow(10.0, places);
  const double scaled = *n * scale;
  // From 9e15 up a double has no fraction left to round, so the value is returned as it is;
  // Round(2.5) gives 2, Round(3.5) gives 4.
  sqlite3_result_double(ctx, std::fabs(scaled) < 9e15 ? RoundHalfEven(scaled) / scale : *n);
}

void Sgn(sqlite3_context* ctx, int, Args argv) {
  if (AnyNull(1, argv)) return sqlite3_result_null(ctx);
  const auto n = NumberOf(argv[0]);
  if (!n) return TypeMismatch(ctx, "Sgn");
  sqlite3_result_int(ctx, *n > 0 ? 1 : (*n < 0 ? -1 : 0));
}

template <int Kind>  // 0: Sqr, 1: Exp, 2: Log
void Math(sqlite3_context* ctx, int, Args argv) {
  if (AnyNull(1, argv)) return sqlite3_result_null(ctx);
  const auto n = NumberOf(argv[0]);
  if (!n) return TypeMismatch(ctx, "a numeric function");
  // Sqr refuses a negative number, Log zero and negatives.
  if ((Kind == 0 && *n < 0) || (Kind == 2 && *n <= 0)) return InvalidCall(ctx, Kind ? "Log" : "Sqr");
  const double r = Kind == 0 ? std::sqrt(*n) : (Kind == 1 ? std::exp(*n) : std::log(*n));
  // Only Exp can give a non-finite result here, from a finite argument such as 710.
  if (!std::isfinite(r)) return Overflow(ctx, "Exp");
  sqlite3_result_double(ctx, r);
}

void IsNumericFn(sqlite3_context* ctx, int, Args argv) {
  // A Null gives False, with no Null result; " 12 " gives True because NumberOf allows spaces
  // around the number.
  sqlite3_result_int(ctx, NumberOf(argv[0]) ? -1 : 0);
}

void IsDateFn(sqlite3_context* ctx, int, Args argv) {
  // Only texts can be dates here; a number gives False even though CDate takes it as a serial
  // date.
  const bool date = sqlite3_value_type(argv[0]) == SQLITE_TEXT && ParseDate(TextOf(argv[0]));
  sqlite3_result_int(ctx, date ? -1 : 0);
}

// Name, argument count (-1: any number) and function; jet_round is registered twice, once for each
// count it accepts.
const FunctionSpec kOperators[] = {
    {"jet_add", 2, Add},
    {"jet_sub", 2, Subtract},
    {"jet_div", 2, Divide},
    {"jet_idiv", 2, IntegerDivide},
    {"jet_mod", 2, Modulo},
    {"jet_pow", 2, Power},
    {"jet_concat", -1, Concat},
    {"jet_toppercent", 2, TopPercent},
    {"jet_cstr", 1, CStr},
    {"jet_cint", 1, WholeConversion<-32768, 32767>},
    {"jet_clng", 1, WholeConversion<-2147483648LL, 2147483647LL>},
    {"jet_cbyte", 1, WholeConversion<0, 255>},
    {"jet_cbool", 1, CBool},
    {"jet_cdbl", 1, CDbl},
    {"jet_ccur", 1, CCur},
    {"jet_cdate", 1, CDate},
    {"jet_val", 1, Val},
    {"jet_abs", 1, Abs},
    {"jet_int", 1, NumberFunction<Floor, true>},
    {"jet_fix", 1, NumberFunction<Trunc, true>},
    {"jet_round", 1, Round},
    {"jet_round", 2, Round},
    {"jet_sgn", 1, Sgn},
    {"jet_sqr", 1, Math<0>},
    {"jet_exp", 1, Math<1>},
    {"jet_log", 1, Math<2>},
    {"jet_isnumeric", 1, IsNumericFn},
    {"jet_isdate", 1, IsDateFn},
};

}  // namespace

// The message carries SQLite's own reason for the connection.
void CheckRegistered(sqlite3* db, int rc, const char* name) {
  if (rc != SQLITE_OK) {
    throw DbError(std::string("Cannot register the SQL function ") + name + ": " +
                  sqlite3_errmsg(db));
  }
}

void RegisterAll(sqlite3* db, const FunctionSpec* functions, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const FunctionSpec& s = functions[i];
    // Innocuous: none has a side effect or reads anything but its arguments, so the
    // views of saved queries may call them on a connection that does not trust the
    // schema.
    const int flags = SQLITE_UTF8 | SQLITE_INNOCUOUS | (s.deterministic ? SQLITE_DETERMINISTIC : 0);
    // Only the scalar function pointer is given, with no user data or destructor.
    CheckRegistered(db,
                    sqlite3_create_function_v2(db, s.name, s.args, flags, nullptr, s.fn, nullptr,
                                               nullptr, nullptr),
                    s.name);
  }
}

// Each group throws on its first failure, so groups registered before it stay on the connection.
void RegisterRuntime(sqlite3* db) {
  RegisterAll(db, kOperators, std::size(kOperators));
  RegisterAggregates(db);
  RegisterTextFunctions(db);
  RegisterDateFunctions(db);
  RegisterTypeFunctions(db);
}

// --- shared helpers ----------------------------------------------------------------

std::string_view TextOf(sqlite3_value* v) {
  // sqlite3_value_text converts a number to text and gives null for Null; the byte count is read
  // after it, the order SQLite requires, and the view lives only as long as the value is
  // unchanged.
  const unsigned char* p = sqlite3_value_text(v);
  if (!p) return {};
  return {reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_value_bytes(v))};
}

bool AnyNull(int argc, sqlite3_value** argv) {
  for (int i = 0; i < argc; ++i) {
    if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return true;
  }
  return false;
}

void ResultText(sqlite3_context* ctx, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so callers may pass a temporary string.
  sqlite3_result_text64(ctx, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

std::string NumberText(double d) {
  // Negative zero is written as "0" too.
  if (d == 0) return "0";
  char buf[40];
  // Whole numbers below 1e15 are written in full: 1234567.0 gives "1234567".
  if (std::fabs(d) < 1e15 && d == std::trunc(d)) {
    std::snprintf(buf, sizeof buf, "%.0f", d);
    return buf;
  }
  std::snprintf(buf, sizeof buf, "%.15G", d);  // 0.1, 1.5E-07, 1E+20, as Jet writes them
  return buf;
}

std::string ValueText(sqlite3_value* v) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_NULL: return {};
    case SQLITE_INTEGER: return std::to_string(sqlite3_value_int64(v));
    case SQLITE_FLOAT: return NumberText(sqlite3_value_double(v));
    default: return std::string(TextOf(v));
  }
}

std::optional<double> NumberOf(sqlite3_value* v) {
  const int t = sqlite3_value_type(v);
  if (t == SQLITE_INTEGER || t == SQLITE_FLOAT) return sqlite3_value_double(v);
  if (t != SQLITE_TEXT) return std::nullopt;
  std::string s(TextOf(v));
  // Only spaces are skipped, before and after the number; tabs make it no number, and so does an
  // empty or all-blank text.
  const std::size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return std::nullopt;
  const char c = s[first];
  // The first character must be a digit, a point or a sign, which refuses forms such as "inf"
  // before strtod sees them.
  if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+')) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const double d = std::strtod(s.c_str() + first, &end);
  if (end == s.c_str() + first || !std::isfinite(d)) return std::nullopt;
  while (*end == ' ') ++end;
  // Anything after the number and its trailing spaces refuses the whole text: "12abc" is no
  // number.
  if (*end != '\0') return std::nullopt;
  // strtod also reads hexadecimal ("0x1A") and "infinity"; Jet does not.
  for (const char* p = s.c_str() + first; p < end; ++p) {
    // Also refuses "+inf" and "-nan", whose first character passes the check above.
    if (*p == 'x' || *p == 'X' || *p == 'n' || *p == 'N') return std::nullopt;
  }
  return d;
}

std::optional<DateTime> DateOf(sqlite3_value* v) {
  const int t = sqlite3_value_type(v);
  if (t == SQLITE_INTEGER || t == SQLITE_FLOAT) return FromSerial(sqlite3_value_double(v));
  if (t != SQLITE_TEXT) return std::nullopt;
  return ParseDate(TextOf(v));
}

void TypeMismatch(sqlite3_context* ctx, const char* function) {
  // The message names the operation: "Data type mismatch in CDbl."
  sqlite3_result_error(ctx, (std::string("Data type mismatch in ") + function + ".").c_str(), -1);
}

void InvalidCall(sqlite3_context* ctx, const char* function) {
  sqlite3_result_error(
      ctx, (std::string("Invalid procedure call or argument in ") + function + ".").c_str(), -1);
}

void Overflow(sqlite3_context* ctx, const char* function) {
  sqlite3_result_error(ctx, (std::string("Overflow in ") + function + ".").c_str(), -1);
}

// nearbyint follows the current rounding mode, by default to nearest with ties to even: 2.5 gives
// 2, -3.5 gives -4.
double RoundHalfEven(double d) { return std::nearbyint(d); }

}  // namespace appweb::db::jet
