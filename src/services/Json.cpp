// The JSON value of the replies and its compact text. Strings are written byte by byte
// from a table so that the common case, a run of plain characters, is one append; the
// float rule lives in JsonFloat.cpp and the footer parser in JsonParse.cpp.
#include "services/Json.h"

#include <array>
#include <cassert>
#include <charconv>
#include <cstring>

namespace appweb::services {

namespace {

// How the string writer treats each byte.
enum ByteKind : std::uint8_t {
  kPlain = 0,    // written as it is
  kEscape = 1,   // the double quote, the backslash, a control character
  kLineEnd = 2,  // carriage return, line feed: escaped or dropped
  kLead = 3,     // the first byte of a non-ASCII sequence, checked as UTF-8
};

constexpr std::array<std::uint8_t, 256> MakeByteKinds() {
  std::array<std::uint8_t, 256> kinds{};
  for (int b = 0; b < 0x20; ++b) kinds[b] = kEscape;
  kinds['"'] = kEscape;
  kinds['\\'] = kEscape;
  kinds['\r'] = kLineEnd;
  kinds['\n'] = kLineEnd;
  for (int b = 0x80; b < 0x100; ++b) kinds[b] = kLead;
  return kinds;
}
constexpr std::array<std::uint8_t, 256> kByteKinds = MakeByteKinds();

// The length of the well-formed UTF-8 sequence at s[i], or 0 when it is not one; then
// *badLength is the length of its longest well-formed beginning (at least 1), which is
// replaced by one U+FFFD as browsers do.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i, std::size_t* badLength) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no UTF-16 surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing beyond U+10FFFF
  } else {
    *badLength = 1;
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) {
      *badLength = k;
      return 0;
    }
    const auto b = static_cast<unsigned char>(s[i + k]);
    const bool ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    if (!ok) {
      *badLength = k;
      return 0;
    }
  }
  return need + 1;
}

// The length of the run of plain ASCII bytes (no quote, backslash, control character or
// non-ASCII byte) at the start of s, looked at eight bytes at a time: texts are mostly
// such runs.
std::size_t PlainAsciiRun(const char* s, std::size_t n) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  // Some byte of the eight at p is below 0x20, is zero after an XOR (a quote or a
  // backslash), or has its high bit set: the classic "has a byte less than n" and "has a
  // zero byte" tests, which never miss one.
  const auto special = [](const char* p) {
    std::uint64_t x;
    std::memcpy(&x, p, 8);
    const std::uint64_t quote = x ^ (kOnes * '"');
    const std::uint64_t backslash = x ^ (kOnes * '\\');
    return (((x - kOnes * 0x20) & ~x) | ((quote - kOnes) & ~quote) |
            ((backslash - kOnes) & ~backslash) | x) &
           kHigh;
  };
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    if (special(s + i) != 0) break;
  }
  // The last, shorter piece of a long text: the eight bytes ending at its end.
  if (i < n && n >= 8 && i + 8 > n && special(s + n - 8) == 0) return n;
  while (i < n && kByteKinds[static_cast<unsigned char>(s[i])] == kPlain) ++i;
  return i;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

void AppendEscape(unsigned char b, std::string& out) {
  switch (b) {
    case '"':
      out.append("\\\"");
      return;
    case '\\':
      out.append("\\\\");
      return;
    case '\b':
      out.append("\\b");
      return;
    case '\f':
      out.append("\\f");
      return;
    case '\n':
      out.append("\\n");
      return;
    case '\r':
      out.append("\\r");
      return;
    case '\t':
      out.append("\\t");
      return;
    default: {
      constexpr char kHex[] = "0123456789abcdef";
      const char u[6] = {'\\', 'u', '0', '0', kHex[b >> 4], kHex[b & 15]};
      out.append(u, 6);
    }
  }
}

}  // namespace

std::size_t PlainJsonPrefix(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    i += PlainAsciiRun(s.data() + i, s.size() - i);
    if (i == s.size()) break;
    if (kByteKinds[static_cast<unsigned char>(s[i])] == kLead) {
      std::size_t bad = 0;
      const std::size_t n = Utf8SequenceLength(s, i, &bad);
      if (n == 0) return i;
      i += n;
    } else {
      return i;
    }
  }
  return i;
}

void AppendJsonStringBody(std::string_view s, LineBreaks lineBreaks, std::string& out) {
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t run = PlainAsciiRun(s.data() + i, s.size() - i);
    out.append(s.data() + i, run);
    i += run;
    if (i == s.size()) break;
    const auto b = static_cast<unsigned char>(s[i]);
    switch (kByteKinds[b]) {
      case kLineEnd:
        if (lineBreaks == LineBreaks::Escape) AppendEscape(b, out);
        ++i;
        break;
      case kEscape:
        AppendEscape(b, out);
        ++i;
        break;
      default: {  // kLead
        std::size_t bad = 0;
        const std::size_t n = Utf8SequenceLength(s, i, &bad);
        if (n != 0) {
          out.append(s.data() + i, n);
          i += n;
        } else {
          out.append(kReplacement);
          i += bad;
        }
      }
    }
  }
}

void AppendJsonString(std::string_view s, std::string& out, LineBreaks lineBreaks) {
  out.push_back('"');
  AppendJsonStringBody(s, lineBreaks, out);
  out.push_back('"');
}

void AppendJsonString(std::string_view s, std::string& out) {
  AppendJsonString(s, out, LineBreaks::Escape);
}

void AppendInteger(std::int64_t v, std::string& out) {
  // Written in place: a short append through a buffer costs a library call per number.
  constexpr std::size_t kMaxDigits = 20;  // "-9223372036854775808"
  const std::size_t start = out.size();
  out.resize(start + kMaxDigits);
  const auto r = std::to_chars(out.data() + start, out.data() + start + kMaxDigits, v);
  out.resize(static_cast<std::size_t>(r.ptr - out.data()));
}

JsonValue JsonValue::Object() {
  JsonValue v;
  v.kind_ = Kind::Object;
  return v;
}

JsonValue JsonValue::Array() {
  JsonValue v;
  v.kind_ = Kind::Array;
  return v;
}

JsonValue JsonValue::String(std::string utf8) {
  JsonValue v;
  v.kind_ = Kind::String;
  v.text_ = std::move(utf8);
  return v;
}

JsonValue JsonValue::Int32(std::int32_t i) {
  JsonValue v;
  v.kind_ = Kind::Int32;
  v.int_ = i;
  return v;
}

JsonValue JsonValue::Int64(std::int64_t i) {
  JsonValue v;
  v.kind_ = Kind::Int64;
  v.int_ = i;
  return v;
}

JsonValue JsonValue::Double(double d) {
  JsonValue v;
  v.kind_ = Kind::Double;
  v.double_ = d;
  return v;
}

JsonValue JsonValue::NumberText(std::string text) {
  JsonValue v;
  v.kind_ = Kind::NumberText;
  v.text_ = std::move(text);
  return v;
}

JsonValue JsonValue::Bool(bool b) {
  JsonValue v;
  v.kind_ = b ? Kind::True : Kind::False;
  return v;
}

JsonValue JsonValue::Null() { return JsonValue(); }

JsonValue JsonValue::Raw(std::string json) {
  JsonValue v;
  v.kind_ = Kind::Raw;
  v.text_ = std::move(json);
  return v;
}

JsonValue& JsonValue::Add(std::string key, JsonValue value) {
  assert(kind_ == Kind::Object);
  members_.emplace_back(std::move(key), std::move(value));
  return *this;
}

JsonValue& JsonValue::Append(JsonValue value) {
  assert(kind_ == Kind::Array);
  elements_.push_back(std::move(value));
  return *this;
}

void JsonValue::WriteTo(std::string& out) const {
  switch (kind_) {
    case Kind::Null:
      out.append("null");
      return;
    case Kind::True:
      out.append("true");
      return;
    case Kind::False:
      out.append("false");
      return;
    case Kind::Int32:
    case Kind::Int64:
      AppendInteger(int_, out);
      return;
    case Kind::Double:
      AppendFloat(double_, out);
      return;
    case Kind::NumberText:
    case Kind::Raw:
      out.append(text_);
      return;
    case Kind::String:
      AppendJsonString(text_, out);
      return;
    case Kind::Array: {
      out.push_back('[');
      bool first = true;
      for (const JsonValue& e : elements_) {
        if (!first) out.push_back(',');
        first = false;
        e.WriteTo(out);
      }
      out.push_back(']');
      return;
    }
    case Kind::Object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, value] : members_) {
        if (!first) out.push_back(',');
        first = false;
        AppendJsonString(key, out);
        out.push_back(':');
        value.WriteTo(out);
      }
      out.push_back('}');
      return;
    }
  }
}

std::string JsonValue::ToString() const {
  std::string out;
  WriteTo(out);
  return out;
}

}  // namespace appweb::services
