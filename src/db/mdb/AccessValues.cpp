// Decoding an Access row's value bytes: see AccessValues.h.
#include "db/mdb/AccessValues.h"

#include <iconv.h>

#include <array>
#include <charconv>
#include <cstring>
#include <optional>

#include "db/DbError.h"
#include "db/JetDates.h"
#include "common/Text.h"

namespace appweb::db::mdb {

using common::AppendUtf8;

// Assembles the value from the last byte down, so bytes[0] is the least significant; casting to
// the narrower signed type sign-extends, e.g. FF FF with size 2 gives v = 0xFFFF and returns -1,
// while size 1 stays 0..255.
std::int64_t ReadInt(std::string_view bytes, int size) {
  std::uint64_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[i]);
  switch (size) {
    case 1: return static_cast<std::int64_t>(v);  // Access's Byte is unsigned
    case 2: return static_cast<std::int16_t>(v);
    case 4: return static_cast<std::int32_t>(v);
    default: return static_cast<std::int64_t>(v);
  }
}

float ReadSingle(std::string_view bytes) {
  const auto bits = static_cast<std::uint32_t>(ReadInt(bytes, 4));
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

double ReadDouble(std::string_view bytes) {
  const auto bits = static_cast<std::uint64_t>(ReadInt(bytes, 8));
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// to_chars writes the shortest decimal that reads back as this float, and from_chars then takes
// the nearest double to that decimal, e.g. 0.05f gives "0.05" and then the double 0.05; if
// to_chars fails, the widened float is returned.
double SingleAsStored(float value) {
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  if (ec != std::errc()) return value;
  double out = value;
  std::from_chars(buf, end, out);
  return out;
}

// The integer counts ten-thousandths, e.g. 323800 / 10000.0 gives 32.38.
double CurrencyValue(std::string_view bytes8) {
  return static_cast<double>(ReadInt(bytes8, 8)) / 10000.0;
}

std::string DecimalText(std::string_view bytes17, int scale) {
  // The magnitude as four 32-bit words, most significant first; divided by ten
  // repeatedly to get its digits.
  std::array<std::uint32_t, 4> words{};
  // Byte 0 is the sign, so the four words come from bytes 1..16.
  for (int w = 0; w < 4; ++w) {
    words[w] = static_cast<std::uint32_t>(ReadInt(bytes17.substr(1 + 4 * w, 4), 4));
  }
  std::string digits;
  const auto isZero = [&] { return words[0] == 0 && words[1] == 0 && words[2] == 0 && words[3] == 0; };
  // One pass is a long division of the 128-bit value by ten from the top word down, and the final
  // remainder is the next lowest digit; the do-while makes a zero magnitude still yield "0".
  do {
    std::uint64_t rest = 0;
    for (auto& w : words) {
      const std::uint64_t cur = (rest << 32) | w;
      w = static_cast<std::uint32_t>(cur / 10);
      rest = cur % 10;
    }
    digits.insert(digits.begin(), static_cast<char>('0' + rest));
  } while (!isZero());
  if (scale < 0) scale = 0;
  if (scale > 38) scale = 38;
  while (static_cast<int>(digits.size()) <= scale) digits.insert(digits.begin(), '0');
  // The zero padding above leaves at least one digit before the point, e.g. digits "5" with scale
  // 2 become "005" and then "0.05".
  if (scale > 0) digits.insert(digits.end() - scale, '.');
  const bool negative = (static_cast<unsigned char>(bytes17[0]) & 0x80) != 0;
  // A negative sign on a zero magnitude is dropped, so "-0.00" is never returned.
  const bool allZero = digits.find_first_not_of("0.") == std::string::npos;
  return (negative && !allZero) ? "-" + digits : digits;
}

std::string DateText(double serial) {
  const std::optional<jet::DateTime> d = jet::FromSerial(serial);
  return d ? jet::StoredText(*d) : std::string();
}

std::string GuidText(std::string_view b) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Byte order of the text: the first group of 4 bytes, then two groups of 2, reversed;
  // the last 8 bytes as they stand.
  static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  std::string out = "{";
  // Dashes go before output bytes 4, 6, 8 and 10, giving groups of 8-4-4-4-12 hex digits.
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    const auto byte = static_cast<unsigned char>(b[kOrder[i]]);
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  }
  return out + "}";
}

namespace {

// Appends UTF-16 code units as UTF-8, pairing surrogates.
class Utf16Writer {
 public:
  explicit Utf16Writer(std::string& out) : out_(out) {}
  // Flushing here turns a high surrogate left at the end into U+FFFD.
  ~Utf16Writer() { Flush(); }
  Utf16Writer(const Utf16Writer&) = delete;
  Utf16Writer& operator=(const Utf16Writer&) = delete;

  // A low surrogate after a pending high one combines, e.g. D83D then DE00 gives 0x10000 + (0x3D
  // << 10) + 0x200 = 0x1F600; any other unit first flushes a pending high surrogate.
  void Put(char16_t unit) {
    if (unit >= 0xDC00 && unit <= 0xDFFF && high_ != 0) {
      AppendUtf8(0x10000 + ((static_cast<char32_t>(high_) - 0xD800) << 10) + (unit - 0xDC00), out_);
      high_ = 0;
      return;
    }
    Flush();
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      high_ = unit;
    } else {
      AppendUtf8(unit, out_);  // a lone low surrogate becomes U+FFFD there
    }
  }
  void Flush() {
    if (high_ != 0) AppendUtf8(0xFFFD, out_);
    high_ = 0;
  }

 private:
  std::string& out_;
  char16_t high_ = 0;
};

}  // namespace

std::string Jet4Text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  {
    // The writer lives in this inner block so its destructor flushes before out is returned.
    Utf16Writer writer(out);
    // After the FF FE marker, decoding starts in one-byte mode, and each 00 byte toggles the mode.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
      bool compressed = true;
      std::size_t i = 2;
      while (i < bytes.size()) {
        if (bytes[i] == '\0') {  // switches between one and two bytes per character
          compressed = !compressed;
          ++i;
        } else if (compressed) {
          writer.Put(static_cast<unsigned char>(bytes[i]));
          ++i;
        } else if (i + 1 < bytes.size()) {
          writer.Put(static_cast<char16_t>(ReadInt(bytes.substr(i, 2), 2) & 0xFFFF));
          i += 2;
        } else {
          break;  // a half character at the end: dropped
        }
      }
    } else {
      // An odd final byte is ignored.
      for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        writer.Put(static_cast<char16_t>(ReadInt(bytes.substr(i, 2), 2) & 0xFFFF));
      }
    }
  }
  return out;
}

struct Jet3Decoder::Impl {
  iconv_t cd;
};

Jet3Decoder::Jet3Decoder(const std::string& charset) : impl_(std::make_unique<Impl>()) {
  impl_->cd = iconv_open("UTF-8", charset.c_str());
  // iconv_open reports failure as (iconv_t)-1.
  if (impl_->cd == reinterpret_cast<iconv_t>(-1)) {
    throw DbError("The code page '" + charset + "' for Jet 3 texts is not known to this system.");
  }
}

Jet3Decoder::~Jet3Decoder() { iconv_close(impl_->cd); }

std::string Jet3Decoder::Decode(std::string_view bytes) {
  std::string out;
  // Byte by byte: an undefined byte becomes U+FFFD and the rest still converts.
  for (char c : bytes) {
    // Bytes below 0x80 are copied unchanged without calling iconv.
    if (static_cast<unsigned char>(c) < 0x80) {
      out += c;
      continue;
    }
    char in[1] = {c};
    char buf[8];
    char* inPtr = in;
    char* outPtr = buf;
    std::size_t inLeft = 1, outLeft = sizeof buf;
    // Resetting the conversion state before each byte keeps an earlier failed byte from affecting
    // this one.
    iconv(impl_->cd, nullptr, nullptr, nullptr, nullptr);
    // A single byte converts to at most one character, whose UTF-8 fits in the 8-byte buffer; a -1
    // result means the code page does not define the byte.
    if (iconv(impl_->cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
      AppendUtf8(0xFFFD, out);
    } else {
      out.append(buf, static_cast<std::size_t>(outPtr - buf));
    }
  }
  return out;
}

}  // namespace appweb::db::mdb
