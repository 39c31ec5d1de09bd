// The runtime half of the coercion matrix and of the Jet forms that depend on types:
// jet_asnumber and jet_asdate convert an operand when the row is evaluated (a text that
// is no number, or no date, raises Jet's "Data type mismatch in criteria expression.");
// jet_datetext writes a date as the grid writes it; jet_like is Jet's Like with its
// [character lists]; jet_str, jet_csng and jet_partition are Str, CSng and Partition.
#include <cmath>
#include <string>

#include "db/AccessTypeRules.h"
#include "db/JetRuntime.h"
#include "db/sqlite/ValueText.h"

namespace appweb::db::jet {
namespace {

using Args = sqlite3_value**;

void Mismatch(sqlite3_context* ctx) {
  sqlite3_result_error(ctx, kDataTypeMismatch.data(), static_cast<int>(kDataTypeMismatch.size()));
}

void AsNumber(sqlite3_context* ctx, int, Args argv) {
  const int t = sqlite3_value_type(argv[0]);
  if (t == SQLITE_NULL || t == SQLITE_INTEGER || t == SQLITE_FLOAT) {
    return sqlite3_result_value(ctx, argv[0]);
  }
  const auto n = NumberOf(argv[0]);
  if (!n) return Mismatch(ctx);
  if (*n == std::trunc(*n) && std::fabs(*n) < 9e15) {
    return sqlite3_result_int64(ctx, static_cast<long long>(*n));
  }
  sqlite3_result_double(ctx, *n);
}

void AsDate(sqlite3_context* ctx, int, Args argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  const auto d = DateOf(argv[0]);
  if (!d) return Mismatch(ctx);
  ResultText(ctx, StoredText(*d));
}

void DateText(sqlite3_context* ctx, int, Args argv) {
  if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    return ResultText(ctx, ValueText(argv[0]));
  }
  std::string out;
  sqlite::AppendDateTime(out, TextOf(argv[0]));
  ResultText(ctx, out);
}

// One element of a Like pattern at p: a character, or a [list] with ranges and a
// leading "!" for "none of". Sets `next` after it; false when c does not match.
bool MatchOne(const std::u32string& pattern, std::size_t p, char32_t c, std::size_t& next) {
  const char32_t lc = LowerCase(c);
  if (pattern[p] != U'[') {
    next = p + 1;
    return pattern[p] == U'_' || LowerCase(pattern[p]) == lc;
  }
  const std::size_t close = pattern.find(U']', p + 2);
  if (close == std::u32string::npos) {  // an unclosed [ is an ordinary character
    next = p + 1;
    return c == U'[';
  }
  next = close + 1;
  std::size_t i = p + 1;
  const bool negate = pattern[i] == U'!' && i + 1 < close;
  if (negate) ++i;
  bool found = false;
  for (; i < close; ++i) {
    if (i + 2 < close && pattern[i + 1] == U'-') {
      const char32_t lo = LowerCase(pattern[i]), hi = LowerCase(pattern[i + 2]);
      found = found || (lc >= lo && lc <= hi);
      i += 2;
    } else {
      found = found || LowerCase(pattern[i]) == lc;
    }
  }
  return found != negate;
}

// % for any run of characters, _ for one, [A-C] and [!A-C] for one of (or none of) a
// list; without regard to case, as Jet compares. Backtracks only to the last %, so the
// work stays in proportion to the lengths' product.
bool Like(const std::u32string& text, const std::u32string& pattern) {
  std::size_t t = 0, p = 0;
  std::size_t starP = std::u32string::npos, starT = 0;
  while (t < text.size()) {
    std::size_t next = 0;
    if (p < pattern.size() && pattern[p] == U'%') {
      starP = ++p;
      starT = t;
    } else if (p < pattern.size() && MatchOne(pattern, p, text[t], next)) {
      p = next;
      ++t;
    } else if (starP != std::u32string::npos) {
      p = starP;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == U'%') ++p;
  return p == pattern.size();
}

void LikeFn(sqlite3_context* ctx, int, Args argv) {
  if (AnyNull(2, argv)) return sqlite3_result_null(ctx);
  sqlite3_result_int(ctx, Like(DecodeUtf8(ValueText(argv[0])), DecodeUtf8(ValueText(argv[1]))) ? 1 : 0);
}

// Str: a number's text with a blank before it when it is not negative.
void Str(sqlite3_context* ctx, int, Args argv) {
  if (AnyNull(1, argv)) return sqlite3_result_null(ctx);
  const auto n = NumberOf(argv[0]);
  if (!n) return TypeMismatch(ctx, "Str");
  std::string text = NumberText(*n);
  if (*n >= 0) text.insert(text.begin(), ' ');
  ResultText(ctx, text);
}

void CSng(sqlite3_context* ctx, int, Args argv) {
  if (AnyNull(1, argv)) return sqlite3_result_null(ctx);
  const auto n = NumberOf(argv[0]);
  if (!n) return TypeMismatch(ctx, "CSng");
  if (std::fabs(*n) > 3.402823466e38) return Overflow(ctx, "CSng");
  sqlite3_result_double(ctx, static_cast<double>(static_cast<float>(*n)));
}

// Partition(number, start, stop, interval): the range of `interval` numbers from
// `start` that holds `number`, as "lower:upper", each side padded with blanks to the
// width of the widest bound; below start "   :start-1", above stop "stop+1:   ".
void Partition(sqlite3_context* ctx, int, Args argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  if (AnyNull(4, argv)) return InvalidCall(ctx, "Partition");
  double values[4];
  for (int i = 0; i < 4; ++i) {
    const auto n = NumberOf(argv[i]);
    if (!n) return TypeMismatch(ctx, "Partition");
    values[i] = std::trunc(*n);
  }
  const double number = values[0], start = values[1], stop = values[2], interval = values[3];
  if (start < 0 || stop <= start || interval < 1 || std::fabs(number) > 1e15 || stop > 1e15) {
    return InvalidCall(ctx, "Partition");
  }
  const std::size_t width =
      std::max(NumberText(stop + 1).size(), NumberText(start - 1).size());
  const auto pad = [width](double v) {
    std::string s = NumberText(v);
    return std::string(width > s.size() ? width - s.size() : 0, ' ') + s;
  };
  const std::string blank(width, ' ');
  if (number < start) return ResultText(ctx, blank + ":" + pad(start - 1));
  if (number > stop) return ResultText(ctx, pad(stop + 1) + ":" + blank);
  const double lower = start + std::floor((number - start) / interval) * interval;
  const double upper = std::min(lower + interval - 1, stop);
  ResultText(ctx, pad(lower) + ":" + pad(upper));
}

const FunctionSpec kTypeFunctions[] = {
    {"jet_asnumber", 1, AsNumber},
    {"jet_asdate", 1, AsDate},
    {"jet_datetext", 1, DateText},
    {"jet_like", 2, LikeFn},
    {"jet_str", 1, Str},
    {"jet_csng", 1, CSng},
    {"jet_partition", 4, Partition},
};

}  // namespace

void RegisterTypeFunctions(sqlite3* db) { RegisterAll(db, kTypeFunctions, std::size(kTypeFunctions)); }

}  // namespace appweb::db::jet
