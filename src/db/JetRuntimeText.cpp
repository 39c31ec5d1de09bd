// Jet's text functions (Len, Left, Right, Mid, InStr, UCase, LCase, Trim, Space,
// String, StrComp, StrReverse, Chr, Asc). Texts are UTF-8 in the database and these
// count characters, not bytes. Letter case follows the Latin, Greek and Cyrillic
// alphabets; text comparison (InStr, StrComp) ignores case by default, as Jet's
// database comparison does.
#include <cmath>

#include "common/Text.h"
#include "db/JetRuntime.h"

namespace appweb::db::jet {
namespace {

using Args = sqlite3_value**;

// Decodes UTF-8 into code points. A byte that cannot start a character (0x80..0xBF, or 0xF8 and
// above) becomes U+FFFD and uses up one byte. So does a lead byte whose continuation bytes are cut
// short; the bytes after it are then read again as characters of their own. Length, Left, Mid and
// the others therefore count one character per decoded code point.
std::u32string Decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The number of continuation bytes the lead byte announces: 0xC0..0xDF one, 0xE0..0xEF two,
    // 0xF0..0xF7 three.
    const int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    if ((c >= 0x80 && c < 0xC0) || c >= 0xF8) {  // not the start of a character
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // Keeps only the lead byte's payload bits: mask 0x1F for one extra byte, 0x0F for two, 0x07
    // for three.
    char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    std::size_t j = 1;
    for (; j <= static_cast<std::size_t>(extra) && i + j < s.size(); ++j) {
      const unsigned char d = static_cast<unsigned char>(s[i + j]);
      if ((d & 0xC0) != 0x80) break;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Example: "\xC3(" stops at '(' with j == 1, not 2, so it gives U+FFFD and then '(' as the
    // next character.
    if (j != static_cast<std::size_t>(extra) + 1) cp = 0xFFFD, j = 1;
    out.push_back(cp);
    i += j;
  }
  return out;
}

std::string Encode(std::u32string_view s) {
  std::string out;
  // One byte per code point is the least the encoded text can need, so this is a lower bound and
  // not the exact size.
  out.reserve(s.size());
  for (char32_t cp : s) {
    common::AppendUtf8(cp, out);
  }
  return out;
}

// Simple one-to-one upper-casing. ASCII, Latin-1 (not 0xF7), Greek (not 0x3C2) and basic Cyrillic
// move down by 32. 0x450..0x45F move down by 80 to 0x400..0x40F, and 0xFF maps to 0x178.
// Characters outside these ranges are returned unchanged.
char32_t Upper(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c < 0x80) return c;
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) ||
      (c >= 0x430 && c <= 0x44F)) {
    return c - 32;
  }
  if (c == 0xFF) return 0x178;
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  if (c >= 0x100 && c <= 0x17F && c != 0x131 && c != 0x138 && c != 0x149) {
    // Latin Extended-A pairs capital/small on even/odd, except 0x139..0x148 and
    // 0x179..0x17E, which pair odd/even.
    const bool oddPairs = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    // Example: 0x101 is odd in an even-paired range, so it gives 0x100. 0x13A is even in an
    // odd-paired range, so it gives 0x139. 0x131, 0x138 and 0x149 are left as they are.
    if (oddPairs ? (c % 2 == 0) : (c % 2 == 1)) return c - 1;
  }
  return c;
}

// The mirror of Upper over the same ranges. Here 0x130 is the excluded letter in place of 0x131.
char32_t Lower(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c < 0x80) return c;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) ||
      (c >= 0x410 && c <= 0x42F)) {
    return c + 32;
  }
  if (c == 0x178) return 0xFF;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x138 && c != 0x149) {
    const bool oddPairs = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    // Example: 0x100 gives 0x101, and 0x139 (odd-paired) gives 0x13A.
    if (oddPairs ? (c % 2 == 1) : (c % 2 == 0)) return c + 1;
  }
  return c;
}

// Case-blind comparison upper-cases both sides first. InStr and StrComp then compare the folded
// code points by value.
std::u32string Folded(std::u32string s) {
  for (char32_t& c : s) c = Upper(c);
  return s;
}

// Windows-1252's characters 0x80..0x9F, which Chr and Asc use (0: not defined there).
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The whole-number argument at i; false (with the error reported) when it is missing.
bool Count(sqlite3_context* ctx, sqlite3_value* v, const char* fn, long long& n) {
  // An argument that is missing (Null) and one that is not a number report different errors. A
  // false return means an error result is already set, so the caller must return without setting
  // another result.
  const auto d = NumberOf(v);
  if (!d) {
    if (sqlite3_value_type(v) == SQLITE_NULL) {
      sqlite3_result_error(ctx, (std::string("Invalid use of Null in ") + fn + ".").c_str(), -1);
    } else {
      TypeMismatch(ctx, fn);
    }
    return false;
  }
  // The bound is checked before rounding, so 2147483647.4 passes and 2147483648 overflows.
  if (std::fabs(*d) > 2147483647.0) {
    Overflow(ctx, fn);
    return false;
  }
  n = static_cast<long long>(RoundHalfEven(*d));
  return true;
}

// Texts longer than the connection allows are refused before they are built.
bool FitsLimit(sqlite3_context* ctx, long long chars) {
  // Passing -1 to sqlite3_limit reads the connection's length limit without changing it.
  sqlite3* db = sqlite3_context_db_handle(ctx);
  if (chars > sqlite3_limit(db, SQLITE_LIMIT_LENGTH, -1)) {
    sqlite3_result_error_toobig(ctx);
    return false;
  }
  return true;
}

// Only values that are not texts are measured by the byte length of ValueText.
void Len(sqlite3_context* ctx, int, Args argv) {
  if (AnyNull(1, argv)) return sqlite3_result_null(ctx);
  if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
    return sqlite3_result_int64(ctx, static_cast<long long>(ValueText(argv[0]).size()));
  }
  long long chars = 0;
  // Counts every byte that is not a continuation byte (0x80..0xBF). For example "é", two bytes,
  // counts 1.
  for (char c : TextOf(argv[0])) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  sqlite3_result_int64(ctx, chars);
}

template <int Kind>  // 0: Left, 1: Right
void LeftRight(sqlite3_context* ctx, int, Args argv) {
  const char* fn = Kind == 0 ? "Left" : "Right";
  long long n = 0;
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  if (!Count(ctx, argv[1], fn, n)) return;
  if (n < 0) return InvalidCall(ctx, fn);
  const std::u32string s = Decode(ValueText(argv[0]));
  // The take is clamped to the text's length, so Left("abc", 10) is "abc". For Right("hello", 2),
  // take is 2 and the result is substr(3), which is "lo".
  const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(n), s.size());
  const std::u32string_view v(s);
  ResultText(ctx, Encode(Kind == 0 ? v.substr(0, take) : v.substr(s.size() - take)));
}

// Start is 1-based. Without a third argument the rest of the text is taken.
void Mid(sqlite3_context* ctx, int argc, Args argv) {
  long long start = 0, length = -1;
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  if (!Count(ctx, argv[1], "Mid", start)) return;
  if (argc > 2 && !Count(ctx, argv[2], "Mid", length)) return;
  if (start < 1 || (argc > 2 && length < 0)) return InvalidCall(ctx, "Mid");
  const std::u32string s = Decode(ValueText(argv[0]));
  // This returns early because substr would throw out_of_range for a start past the end. Past this
  // point from is at most size - 1.
  if (static_cast<std::size_t>(start) > s.size()) return ResultText(ctx, "");
  const std::size_t from = static_cast<std::size_t>(start - 1);
  const std::size_t take = length < 0 ? std::u32string::npos : static_cast<std::size_t>(length);
  // Example: Mid("hello", 2, 3) gives from 1 and take 3, which is "ell". substr clamps a take that
  // runs past the end.
  ResultText(ctx, Encode(std::u32string_view(s).substr(from, take)));
}

// InStr([start,] text, sought[, compare]); compare 0 is binary, 1 (the default) text.
void InStr(sqlite3_context* ctx, int argc, Args argv) {
  // With three or four arguments the first is the start, and `first` shifts the text and the
  // sought text along by one.
  long long start = 1, compare = 1;
  int first = 0;
  if (argc >= 3) {
    if (!Count(ctx, argv[0], "InStr", start)) return;
    first = 1;
  }
  if (argc == 4 && !Count(ctx, argv[3], "InStr", compare)) return;
  if (start < 1) return InvalidCall(ctx, "InStr");
  // A bad start is reported before Null texts are looked at.
  if (AnyNull(2, argv + first)) return sqlite3_result_null(ctx);
  std::u32string text = Decode(ValueText(argv[first])), sought = Decode(ValueText(argv[first + 1]));
  if (compare != 0) text = Folded(std::move(text)), sought = Folded(std::move(sought));
  // A start past the end gives 0, even for an empty sought text. Otherwise an empty sought text is
  // found at start itself.
  if (static_cast<std::size_t>(start) > text.size()) return sqlite3_result_int(ctx, 0);
  // Example: InStr(2, "abcabc", "B") folds to "ABCABC" and "B", finds the match at index 1, and
  // returns 2.
  const std::size_t at = text.find(sought, static_cast<std::size_t>(start - 1));
  sqlite3_result_int64(ctx, at == std::u32string::npos ? 0 : static_cast<long long>(at + 1));
}

template <bool ToUpper>
void ChangeCase(sqlite3_context* ctx, int, Args argv) {
  if (AnyNull(1, argv)) return sqlite3_result_null(ctx);
  std::u32string s = Decode(ValueText(argv[0]));
  // Maps each code point on its own, so the text keeps the same number of characters.
  for (char32_t& c : s) c = ToUpper ? Upper(c) : Lower(c);
  ResultText(ctx, Encode(s));
}

template <bool Leading, bool Trailing>
void TrimSpaces(sqlite3_context* ctx, int, Args argv) {  // blanks only, as Jet trims
  if (AnyNull(1, argv)) return sqlite3_result_null(ctx);
  const std::string s = ValueText(argv[0]);
  std::size_t from = 0, to = s.size();
  // A blank byte never occurs inside a multi-byte UTF-8 sequence, so trimming bytes keeps
  // characters whole. Tabs and other whitespace stay.
  if (Leading) while (from < to && s[from] == ' ') ++from;
  if (Trailing) while (to > from && s[to - 1] == ' ') --to;
  ResultText(ctx, std::string_view(s).substr(from, to - from));
}

void Space(sqlite3_context* ctx, int, Args argv) {
  long long n = 0;
  if (AnyNull(1, argv)) return sqlite3_result_null(ctx);
  if (!Count(ctx, argv[0], "Space", n)) return;
  if (n < 0) return InvalidCall(ctx, "Space");
  // The limit is checked before the allocation. Here bytes and characters are the same.
  if (!FitsLimit(ctx, n)) return;
  ResultText(ctx, std::string(static_cast<std::size_t>(n), ' '));
}

void StringFn(sqlite3_context* ctx, int, Args argv) {
  long long n = 0;
  if (AnyNull(2, argv)) return sqlite3_result_null(ctx);
  if (!Count(ctx, argv[0], "String", n)) return;
  if (n < 0) return InvalidCall(ctx, "String");
  char32_t c = 0;
  // A text gives its first character, and an empty text is an invalid call. A number is reduced to
  // 0..255: for example -1 gives 255 and 321 gives 65. That number is used as the code point
  // directly, without Chr's table.
  if (sqlite3_value_type(argv[1]) == SQLITE_TEXT) {
    const std::u32string s = Decode(TextOf(argv[1]));
    if (s.empty()) return InvalidCall(ctx, "String");
    c = s[0];
  } else {
    long long code = 0;
    if (!Count(ctx, argv[1], "String", code)) return;
    c = static_cast<char32_t>(((code % 256) + 256) % 256);
  }
  const std::string one = Encode(std::u32string(1, c));
  // The limit is checked in bytes, as n times the encoded width. With n at most 2147483647 and a
  // width of at most 4, the product cannot overflow.
  if (!FitsLimit(ctx, n * static_cast<long long>(one.size()))) return;
  std::string out;
  out.reserve(static_cast<std::size_t>(n) * one.size());
  for (long long i = 0; i < n; ++i) out += one;
  ResultText(ctx, out);
}

void StrComp(sqlite3_context* ctx, int argc, Args argv) {
  long long compare = 1;
  if (AnyNull(2, argv)) return sqlite3_result_null(ctx);
  if (argc == 3 && !Count(ctx, argv[2], "StrComp", compare)) return;
  std::u32string a = Decode(ValueText(argv[0])), b = Decode(ValueText(argv[1]));
  if (compare != 0) a = Folded(std::move(a)), b = Folded(std::move(b));
  const int c = a.compare(b);
  // std::u32string::compare only promises a sign, so its result is narrowed to -1, 0 or 1.
  sqlite3_result_int(ctx, c < 0 ? -1 : (c > 0 ? 1 : 0));
}

void StrReverse(sqlite3_context* ctx, int, Args argv) {
  if (AnyNull(1, argv)) return sqlite3_result_null(ctx);
  std::u32string s = Decode(ValueText(argv[0]));
  ResultText(ctx, Encode(std::u32string(s.rbegin(), s.rend())));
}

template <bool Wide>
void Chr(sqlite3_context* ctx, int, Args argv) {
  long long code = 0;
  if (AnyNull(1, argv)) return sqlite3_result_null(ctx);
  if (!Count(ctx, argv[0], Wide ? "ChrW" : "Chr", code)) return;
  // ChrW also accepts -32768..-1 and adds 65536 to them, so -1 gives 65535.
  if (Wide && code < 0 && code >= -32768) code += 65536;
  if (code < 0 || code > (Wide ? 65535 : 255)) return InvalidCall(ctx, Wide ? "ChrW" : "Chr");
  char32_t c = static_cast<char32_t>(code);
  // Only table entries that are defined replace 0x80..0x9F. For example Chr(128) gives the table's
  // first entry, and a zero entry keeps the raw code.
  if (!Wide && c >= 0x80 && c < 0xA0 && kCp1252High[c - 0x80]) c = kCp1252High[c - 0x80];
  ResultText(ctx, Encode(std::u32string(1, c)));
}

template <bool Wide>
void Asc(sqlite3_context* ctx, int, Args argv) {
  if (AnyNull(1, argv)) return sqlite3_result_null(ctx);
  const std::u32string s = Decode(ValueText(argv[0]));
  if (s.empty()) return InvalidCall(ctx, Wide ? "AscW" : "Asc");
  char32_t c = s[0];
  // A code point above 0xFF is looked up in the table and gives 0x80 plus its index, or '?' (63)
  // if it is not there. Code points 0x80..0xFF come back as they are.
  if (!Wide && c > 0xFF) {
    char32_t code = '?';  // a character Windows-1252 lacks
    for (int i = 0; i < 32; ++i) {
      if (kCp1252High[i] == c) code = static_cast<char32_t>(0x80 + i);
    }
    c = code;
  }
  sqlite3_result_int64(ctx, static_cast<long long>(c));
}

// Each entry gives a name, an argument count and a handler. A function with optional arguments has
// one entry per count, and Mid, InStr and StrComp tell the counts apart by argc.
const FunctionSpec kTextFunctions[] = {
    {"jet_len", 1, Len},
    {"jet_left", 2, LeftRight<0>},
    {"jet_right", 2, LeftRight<1>},
    {"jet_mid", 2, Mid},
    {"jet_mid", 3, Mid},
    {"jet_instr", 2, InStr},
    {"jet_instr", 3, InStr},
    {"jet_instr", 4, InStr},
    {"jet_ucase", 1, ChangeCase<true>},
    {"jet_lcase", 1, ChangeCase<false>},
    {"jet_trim", 1, TrimSpaces<true, true>},
    {"jet_ltrim", 1, TrimSpaces<true, false>},
    {"jet_rtrim", 1, TrimSpaces<false, true>},
    {"jet_space", 1, Space},
    {"jet_string", 2, StringFn},
    {"jet_strcomp", 2, StrComp},
    {"jet_strcomp", 3, StrComp},
    {"jet_strreverse", 1, StrReverse},
    {"jet_chr", 1, Chr<false>},
    {"jet_chrw", 1, Chr<true>},
    {"jet_asc", 1, Asc<false>},
    {"jet_ascw", 1, Asc<true>},
};

}  // namespace

// Exposes Decode so that jet_like in the type functions decodes its text and pattern the same way.
std::u32string DecodeUtf8(std::string_view s) { return Decode(s); }

// Used by Like's MatchOne to compare pattern characters without regard to case, with the same
// tables as LCase.
char32_t LowerCase(char32_t c) { return Lower(c); }

void RegisterTextFunctions(sqlite3* db) {
  // Registers every entry of kTextFunctions on this connection.
  RegisterAll(db, kTextFunctions, std::size(kTextFunctions));
}

}  // namespace appweb::db::jet
