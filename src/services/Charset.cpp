// Charset names of a Content-Type, and the conversion of parameter bytes to UTF-8.
#include "services/Charset.h"

#include <array>
#include <cstdint>

#include "common/Text.h"

namespace appweb::services {

namespace {

using common::TrimBlanks;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Windows-1252's characters for the bytes 80-9F. The five bytes it leaves undefined
// (81, 8D, 8F, 90, 9D) keep their Latin-1 code points, as browsers decode them.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

bool IsAscii(std::string_view bytes) {
  for (const char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Copies well-formed UTF-8 and replaces each maximal ill-formed subpart by U+FFFD:
// a lead byte with the continuation bytes that could still have completed it.
std::string SanitizeUtf8(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const auto b0 = static_cast<unsigned char>(in[i]);
    if (b0 < 0x80) {
      out.push_back(static_cast<char>(b0));
      ++i;
      continue;
    }
    std::size_t length = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the range allowed for the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      length = 3;
      if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
      if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      length = 4;
      if (b0 == 0xF0) lo = 0x90;  // no overlong forms
      if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    }
    if (length == 0) {  // a stray continuation byte, C0, C1 or F5-FF
      out.append(kReplacement);
      ++i;
      continue;
    }
    std::size_t n = 1;
    while (n < length && i + n < in.size()) {
      const auto b = static_cast<unsigned char>(in[i + n]);
      const bool ok = n == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
      if (!ok) break;
      ++n;
    }
    if (n == length) {
      out.append(in.substr(i, n));
    } else {
      out.append(kReplacement);
    }
    i += n;
  }
  return out;
}

}  // namespace

std::string MediaTypeOf(std::string_view contentType) {
  return common::LowerCaseAscii(TrimBlanks(contentType.substr(0, contentType.find(';'))));
}

Charset CharsetOfContentType(std::string_view contentType) {
  std::size_t pos = contentType.find(';');
  while (pos != std::string_view::npos) {
    contentType.remove_prefix(pos + 1);
    pos = contentType.find(';');
    const std::string_view param = TrimBlanks(contentType.substr(0, pos));
    const std::size_t eq = param.find('=');
    if (eq == std::string_view::npos ||
        !common::EqualsNoCase(TrimBlanks(param.substr(0, eq)), "charset")) {
      continue;
    }
    std::string_view value = TrimBlanks(param.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    const std::string name = common::LowerCaseAscii(value);
    if (name == "iso-8859-1" || name == "iso8859-1" || name == "iso_8859-1" || name == "latin1" ||
        name == "latin-1" || name == "l1") {
      return Charset::Latin1;
    }
    if (name == "windows-1252" || name == "cp1252" || name == "x-cp1252") {
      return Charset::Windows1252;
    }
    return Charset::Utf8;
  }
  return Charset::Utf8;
}

std::string ToUtf8(std::string_view bytes, Charset charset) {
  if (IsAscii(bytes)) return std::string(bytes);
  if (charset == Charset::Utf8) return SanitizeUtf8(bytes);
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    char32_t cp = b;
    if (charset == Charset::Windows1252 && b >= 0x80 && b <= 0x9F) cp = kWindows1252High[b - 0x80];
    common::AppendUtf8(cp, out);
  }
  return out;
}

}  // namespace appweb::services
