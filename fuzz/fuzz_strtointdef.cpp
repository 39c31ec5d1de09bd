// Fuzz target: StrToIntDef, the reader of "page" and "rp". Beside looking for crashes
// and undefined behaviour (its overflow checks), it compares every answer with a
// second reader written the plain way, from the accepted forms: leading blanks, one
// sign, decimal digits in the 32-bit range or a hex prefix and at most FFFFFFFF.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "services/StrUtils.h"

namespace {

using appweb::services::StrToIntDef;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The value the text stands for, or nothing when it is not one of the accepted forms.
std::optional<std::int32_t> Reference(std::string_view s) {
  s.remove_prefix(std::min(s.find_first_not_of(' '), s.size()));
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (s.starts_with("0x") || s.starts_with("0X")) {
    base = 16;
    s.remove_prefix(2);
  } else if (s.starts_with("$") || s.starts_with("x") || s.starts_with("X")) {
    base = 16;
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  for (char c : s) {
    if (base == 10 ? !IsDigit(c) : !IsHexDigit(c)) return std::nullopt;
  }
  // Leading zeros do not count towards the size of the value.
  s.remove_prefix(std::min(s.find_first_not_of('0'), s.size() - 1));
  if (s.size() > 10) return std::nullopt;
  const std::string digits(s);
  const unsigned long long magnitude = std::strtoull(digits.c_str(), nullptr, base);
  if (base == 16) {
    if (magnitude > 0xFFFFFFFFull) return std::nullopt;
    const auto pattern = static_cast<std::uint32_t>(magnitude);
    return static_cast<std::int32_t>(negative ? ~pattern + 1u : pattern);
  }
  const long long value = negative ? -static_cast<long long>(magnitude)
                                   : static_cast<long long>(magnitude);
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Two defaults, so that an answer equal to one of them is still told apart from a
  // default given back.
  const std::int32_t a = StrToIntDef(text, 1);
  const std::int32_t b = StrToIntDef(text, -7);
  const std::optional<std::int32_t> expected = Reference(text);
  const bool agrees = expected ? (a == *expected && b == *expected) : (a == 1 && b == -7);
  if (!agrees) {
    std::fprintf(stderr, "StrToIntDef(\"%.*s\") gave %d / %d, expected %s%d\n",
                 static_cast<int>(size), text.data(), a, b, expected ? "" : "the default, not ",
                 expected.value_or(a));
    std::abort();
  }
  return 0;
}
