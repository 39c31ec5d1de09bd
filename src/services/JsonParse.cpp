// The footer parser: reads one JSON value from a footer text so that the page can
// write it again compactly. Numbers keep the text they were written with, so a footer's
// "1.50" stays "1.50". Its rules are strict JSON with two of the page's own: only
// whitespace may follow an array or an object, and nothing at all may follow a string,
// a number or a word. Strings must be UTF-8; escapes are decoded.
#include <cstdint>

#include "common/Text.h"
#include "services/QueryPage.h"

namespace appweb::services {

namespace {

// Deeper nesting than this is refused rather than risking the stack; a footer is one
// flat row.
constexpr int kMaxDepth = 256;

class FooterParser {
 public:
  explicit FooterParser(std::string_view text) : s_(text) {}

  std::optional<JsonValue> ParseWhole() {
    SkipSpace();
    if (pos_ == s_.size()) return std::nullopt;
    const char first = s_[pos_];
    std::optional<JsonValue> v = ParseValue(0);
    if (!v) return std::nullopt;
    if (first == '[' || first == '{') SkipSpace();
    if (pos_ != s_.size()) return std::nullopt;
    return v;
  }

 private:
  bool AtEnd() const { return pos_ >= s_.size(); }

  void SkipSpace() {
    while (!AtEnd() &&
           (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r' || s_[pos_] == '\n'))
      ++pos_;
  }

  bool Take(char c) {
    if (AtEnd() || s_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  std::optional<JsonValue> ParseValue(int depth) {
    if (AtEnd()) return std::nullopt;
    switch (s_[pos_]) {
      case '{':
        return ParseObject(depth + 1);
      case '[':
        return ParseArray(depth + 1);
      case '"': {
        std::string text;
        if (!ParseString(text)) return std::nullopt;
        return JsonValue::String(std::move(text));
      }
      case 't':
        return ParseWord("true", JsonValue::Bool(true));
      case 'f':
        return ParseWord("false", JsonValue::Bool(false));
      case 'n':
        return ParseWord("null", JsonValue::Null());
      default:
        return ParseNumber();
    }
  }

  std::optional<JsonValue> ParseWord(std::string_view word, JsonValue value) {
    if (s_.substr(pos_, word.size()) != word) return std::nullopt;
    pos_ += word.size();
    return value;
  }

  std::optional<JsonValue> ParseArray(int depth) {
    if (depth > kMaxDepth) return std::nullopt;
    ++pos_;  // '['
    JsonValue array = JsonValue::Array();
    SkipSpace();
    if (Take(']')) return array;
    for (;;) {
      SkipSpace();
      std::optional<JsonValue> element = ParseValue(depth);
      if (!element) return std::nullopt;
      array.Append(std::move(*element));
      SkipSpace();
      if (Take(']')) return array;
      if (!Take(',')) return std::nullopt;
    }
  }

  std::optional<JsonValue> ParseObject(int depth) {
    if (depth > kMaxDepth) return std::nullopt;
    ++pos_;  // '{'
    JsonValue object = JsonValue::Object();
    SkipSpace();
    if (Take('}')) return object;
    for (;;) {
      SkipSpace();
      std::string key;
      if (AtEnd() || s_[pos_] != '"' || !ParseString(key)) return std::nullopt;
      SkipSpace();
      if (!Take(':')) return std::nullopt;
      SkipSpace();
      std::optional<JsonValue> value = ParseValue(depth);
      if (!value) return std::nullopt;
      object.Add(std::move(key), std::move(*value));
      SkipSpace();
      if (Take('}')) return object;
      if (!Take(',')) return std::nullopt;
    }
  }

  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, kept as written.
  std::optional<JsonValue> ParseNumber() {
    const std::size_t start = pos_;
    Take('-');
    if (Take('0')) {
    } else if (!TakeDigits()) {
      return std::nullopt;
    }
    if (Take('.') && !TakeDigits()) return std::nullopt;
    if (Take('e') || Take('E')) {
      if (!Take('+')) Take('-');
      if (!TakeDigits()) return std::nullopt;
    }
    return JsonValue::NumberText(std::string(s_.substr(start, pos_ - start)));
  }

  bool TakeDigits() {
    const std::size_t start = pos_;
    while (!AtEnd() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    return pos_ > start;
  }

  bool TakeHex4(std::uint32_t& unit) {
    if (s_.size() - pos_ < 4) return false;
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = common::HexDigitValue(s_[pos_++]);
      if (digit < 0) return false;
      unit = (unit << 4) | static_cast<std::uint32_t>(digit);
    }
    return true;
  }

  // \uXXXX, after the "\u": a surrogate pair makes one character; a lone surrogate,
  // which UTF-8 cannot hold, becomes U+FFFD.
  bool ParseUnicodeEscape(std::string& out) {
    std::uint32_t unit = 0;
    if (!TakeHex4(unit)) return false;
    if (unit >= 0xD800 && unit <= 0xDBFF && s_.substr(pos_, 2) == "\\u") {
      const std::size_t back = pos_;
      pos_ += 2;
      std::uint32_t low = 0;
      if (!TakeHex4(low)) return false;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        common::AppendUtf8(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), out);
        return true;
      }
      pos_ = back;  // the next escape stands on its own
    }
    common::AppendUtf8(unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit, out);
    return true;
  }

  bool ParseString(std::string& out) {
    ++pos_;  // '"'
    for (;;) {
      const std::size_t plain = PlainJsonPrefix(s_.substr(pos_));
      out.append(s_.substr(pos_, plain));
      pos_ += plain;
      if (AtEnd()) return false;
      const char c = s_[pos_++];
      if (c == '"') return true;
      if (c != '\\') return false;  // a control character or a byte that is not UTF-8
      if (AtEnd()) return false;
      switch (s_[pos_++]) {
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '/':
          out.push_back('/');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u':
          if (!ParseUnicodeEscape(out)) return false;
          break;
        default:
          return false;
      }
    }
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

}  // namespace

std::optional<JsonValue> ParseJSONValue(std::string_view text) {
  return FooterParser(text).ParseWhole();
}

}  // namespace appweb::services
