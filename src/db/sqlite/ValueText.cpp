// Text forms of values: see ValueText.h.
#include "db/sqlite/ValueText.h"

#include <charconv>
#include <system_error>

#include "common/Text.h"

namespace appweb::db::sqlite {

namespace {

bool IsDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

void AppendInteger(std::string& out, std::int64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void AppendDouble(std::string& out, double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void AppendSingle(std::string& out, float value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void AppendDateTime(std::string& out, std::string_view stored) {
  // yyyy-mm-dd
  const bool hasDate = stored.size() >= 10 && IsDigits(stored.substr(0, 4)) && stored[4] == '-' &&
                       IsDigits(stored.substr(5, 2)) && stored[7] == '-' &&
                       IsDigits(stored.substr(8, 2));
  if (!hasDate) {
    out.append(stored);
    return;
  }
  const std::string_view date = stored.substr(0, 10);
  if (stored.size() == 10) {
    out.append(date);
    return;
  }
  // [ T]hh:nn[:ss[.fff]]
  const std::string_view rest = stored.substr(10);
  const bool hasTime = rest.size() >= 6 && (rest[0] == ' ' || rest[0] == 'T') &&
                       IsDigits(rest.substr(1, 2)) && rest[3] == ':' && IsDigits(rest.substr(4, 2));
  std::string_view seconds = "00", fraction;
  bool wellFormed = hasTime;
  if (hasTime && rest.size() > 6) {
    wellFormed = rest.size() >= 9 && rest[6] == ':' && IsDigits(rest.substr(7, 2));
    if (wellFormed) seconds = rest.substr(7, 2);
    if (wellFormed && rest.size() > 9) {
      fraction = rest.substr(10);
      wellFormed = rest[9] == '.' && IsDigits(fraction);
    }
  }
  if (!wellFormed) {
    out.append(stored);
    return;
  }
  out.append(date);
  const std::string_view hours = rest.substr(1, 2), minutes = rest.substr(4, 2);
  const bool midnight = hours == "00" && minutes == "00" && seconds == "00" &&
                        fraction.find_first_not_of('0') == std::string_view::npos;
  if (midnight) return;
  out += ' ';
  out.append(hours);
  out += ':';
  out.append(minutes);
  out += ':';
  out.append(seconds);
}

void AppendGuidText(std::string& out, std::string_view text) {
  std::string_view inner = text;
  if (inner.size() == 38 && inner.front() == '{' && inner.back() == '}') {
    inner = inner.substr(1, 36);
  }
  bool isGuid = inner.size() == 36;
  for (std::size_t i = 0; isGuid && i < inner.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    isGuid = dash ? inner[i] == '-' : common::HexDigitValue(inner[i]) >= 0;
  }
  if (!isGuid) {
    out.append(text);
    return;
  }
  out += '{';
  for (char c : inner) out += common::UpperAscii(c);
  out += '}';
}

void AppendGuidBytes(std::string& out, std::string_view bytes) {
  if (bytes.size() != 16) {
    out.append(bytes);
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Data1 (4 bytes) and Data2, Data3 (2 bytes each) little-endian, then 8 bytes as stored.
  static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  out += '{';
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    const auto b = static_cast<unsigned char>(bytes[static_cast<std::size_t>(kOrder[i])]);
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  out += '}';
}

std::optional<std::int64_t> ParseInteger(std::string_view text) {
  text = common::TrimBlanks(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

std::optional<double> ParseDouble(std::string_view text) {
  text = common::TrimBlanks(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace appweb::db::sqlite
