// The float rule of the replies: a double rounded to 15 significant digits, half up on
// its exact decimal value, written plain for magnitudes from 0.0001 up to 1E15 and as
// d.dddE[-]x otherwise. The grid shows these texts as they are, so they must not
// depend on the machine or the library's rounding mode.
//
// std::to_chars rounds half to even, which differs from half up only when the digits
// after the 15th are exactly 5000...; the code finds those ties from a 17-digit
// rendering and settles them with the exact expansion, which is rarely needed.
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "services/Json.h"

namespace appweb::services {

namespace {

constexpr int kSignificant = 15;

// Digits of a scientific rendering "d[.ddd]e[+-]xx": copies up to cap digits into
// digits (all of them are wanted by the callers), sets *exp10 to the exponent and
// returns how many digits there were.
int ReadScientific(const char* first, const char* last, char* digits, int cap, int* exp10) {
  int n = 0;
  const char* p = first;
  for (; p != last && *p != 'e'; ++p) {
    if (*p == '.') continue;
    if (n < cap) digits[n] = *p;
    ++n;
  }
  int e = 0;
  bool negative = false;
  if (p != last) ++p;  // 'e'
  if (p != last && (*p == '+' || *p == '-')) negative = *p++ == '-';
  for (; p != last; ++p) e = e * 10 + (*p - '0');
  *exp10 = negative ? -e : e;
  return n;
}

// The magnitude rounded to at most 15 significant digits, half up, trailing zeros
// dropped: mag = 0.d1...dk x 10^E. mag is finite and above zero.
struct Rounded {
  char digits[kSignificant];
  int count;
  int exponent;  // E
};

Rounded RoundMagnitude(double mag) {
  Rounded r{};
  char buf[40];
  int x = 0;

  // The shortest rendering that reads back as the same double: when it has at most 15
  // digits it is also the 15-digit rounding, because a normal double lies within half
  // an ulp (at most 1.2E-16 relative) of it, far less than half a step of the 15th digit
  // (at least 5E-16 relative). Subnormals have a coarser ulp and take the long way.
  if (mag >= DBL_MIN) {
    const auto res = std::to_chars(buf, buf + sizeof buf, mag, std::chars_format::scientific);
    char shortest[20];
    const int n = ReadScientific(buf, res.ptr, shortest, 20, &x);
    if (n <= kSignificant) {
      int k = n;
      while (k > 1 && shortest[k - 1] == '0') --k;
      for (int i = 0; i < k; ++i) r.digits[i] = shortest[i];
      r.count = k;
      r.exponent = x + 1;
      return r;
    }
  }

  // 17 digits, correctly rounded from the exact value. Digits 16 and 17 reading "50"
  // may stand for an exact value just below, at or above the halfway point; only then
  // is the exact expansion (at most 767 significant digits) needed.
  char d[17];
  auto res = std::to_chars(buf, buf + sizeof buf, mag, std::chars_format::scientific, 16);
  ReadScientific(buf, res.ptr, d, 17, &x);
  if (d[15] == '5' && d[16] == '0') {
    char exact[840];
    res = std::to_chars(exact, exact + sizeof exact, mag, std::chars_format::scientific, 800);
    ReadScientific(exact, res.ptr, d, 17, &x);
  }
  const bool up = d[15] >= '5';
  if (up) {
    int i = kSignificant - 1;
    while (i >= 0 && d[i] == '9') d[i--] = '0';
    if (i >= 0) {
      ++d[i];
    } else {  // 999...9 carried into a new digit
      d[0] = '1';
      ++x;
    }
  }
  int k = kSignificant;
  while (k > 1 && d[k - 1] == '0') --k;
  for (int i = 0; i < k; ++i) r.digits[i] = d[i];
  r.count = k;
  r.exponent = x + 1;
  return r;
}

// Prices, quantities and most other stored numbers have at most four decimals. Such a
// value is written from an integer count of ten-thousandths when that count, divided
// back, gives the very same double: then the short decimal reads back as the double,
// and (having at most 15 digits) it is also the 15-digit rounding, as argued above.
// Returns false for other values, which take the general way.
bool AppendFewDecimals(double v, double mag, std::string& out) {
  constexpr double kScale = 10000;  // four decimals
  constexpr double kLimit = 1e11;   // 11 + 4 digits: at most 15
  if (!(mag >= 0.0001 && mag < kLimit)) return false;
  const double scaled = std::nearbyint(mag * kScale);
  if (scaled / kScale != mag) return false;
  const auto count = static_cast<std::uint64_t>(scaled);
  const std::uint64_t whole = count / 10000;
  const std::uint32_t frac = static_cast<std::uint32_t>(count % 10000);
  char buf[24];
  char* p = buf;
  if (v < 0) *p++ = '-';
  p = std::to_chars(p, buf + sizeof buf, whole).ptr;
  if (frac != 0) {
    char f[4] = {static_cast<char>('0' + frac / 1000), static_cast<char>('0' + frac / 100 % 10),
                 static_cast<char>('0' + frac / 10 % 10), static_cast<char>('0' + frac % 10)};
    int n = 4;
    while (f[n - 1] == '0') --n;
    *p++ = '.';
    for (int i = 0; i < n; ++i) *p++ = f[i];
  }
  out.append(buf, p);
  return true;
}

}  // namespace

void AppendFloat(double v, std::string& out) {
  if (v == 0) {  // either sign
    out.push_back('0');
    return;
  }
  if (std::isnan(v)) {
    out.append("null");
    return;
  }
  if (std::isinf(v)) {
    out.append(v < 0 ? "-1E999" : "1E999");
    return;
  }
  const double mag = std::fabs(v);
  if (AppendFewDecimals(v, mag, out)) return;
  const Rounded r = RoundMagnitude(mag);
  const int k = r.count;
  const int e = r.exponent;

  // At most: sign, "0.", three zeros and 15 digits; or sign, 15 digits, ".", "E-324".
  char buf[32];
  char* p = buf;
  if (v < 0) *p++ = '-';
  if (e >= -3 && e <= kSignificant) {
    if (e >= 1) {
      for (int i = 0; i < e; ++i) *p++ = i < k ? r.digits[i] : '0';
      if (k > e) {
        *p++ = '.';
        for (int i = e; i < k; ++i) *p++ = r.digits[i];
      }
    } else {
      *p++ = '0';
      *p++ = '.';
      for (int i = 0; i < -e; ++i) *p++ = '0';
      for (int i = 0; i < k; ++i) *p++ = r.digits[i];
    }
  } else {
    *p++ = r.digits[0];
    if (k > 1) {
      *p++ = '.';
      for (int i = 1; i < k; ++i) *p++ = r.digits[i];
    }
    *p++ = 'E';
    p = std::to_chars(p, buf + sizeof buf, e - 1).ptr;
  }
  out.append(buf, p);
}

}  // namespace appweb::services
