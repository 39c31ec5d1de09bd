// StrToIntDef.
#include "services/StrUtils.h"

#include "common/Text.h"

namespace appweb::services {

std::int32_t StrToIntDef(std::string_view text, std::int32_t defaultValue) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }

  // "0x" is tried before plain decimals: "0x1F" is hexadecimal, a lone "0" decimal.
  bool hex = false;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    hex = true;
    i += 1;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  if (i == text.size()) return defaultValue;  // no digits at all

  // Values are gathered in 64 bits and checked after every digit, so that any number
  // of leading zeros is allowed and no digit string can overflow.
  std::uint64_t value = 0;
  if (hex) {
    for (; i < text.size(); ++i) {
      const int d = common::HexDigitValue(text[i]);
      if (d < 0) return defaultValue;
      value = value * 16 + static_cast<std::uint64_t>(d);
      if (value > 0xFFFFFFFFull) return defaultValue;
    }
    // The digits give a 32-bit pattern; a "-" negates it in two's complement.
    std::uint32_t pattern = static_cast<std::uint32_t>(value);
    if (negative) pattern = 0u - pattern;
    return static_cast<std::int32_t>(pattern);
  }

  // The magnitude may reach 2147483648 only for a negative number.
  const std::uint64_t limit = negative ? 2147483648ull : 2147483647ull;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return defaultValue;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > limit) return defaultValue;
  }
  const std::int64_t signedValue =
      negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
  return static_cast<std::int32_t>(signedValue);
}

}  // namespace appweb::services
