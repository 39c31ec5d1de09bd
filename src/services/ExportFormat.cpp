// The forms of an export (see ExportFormat.h).
#include "services/ExportFormat.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

#include "services/Json.h"

namespace appweb::services {

namespace {

using db::FieldClass;

// What a value is written as.
enum class Kind { Null, Number, Boolean, Text };

struct ExportValue {
  Kind kind;
  std::string text;  // Number, Text; Boolean: "true" or "false"
};

// True when text is a finite number as JSON spells one, so it can stand unquoted.
bool IsJsonNumber(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
    return i > start;
  };
  if (i < n && text[i] == '-') ++i;
  if (i < n && text[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < n && text[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == n;
}

// Currency and decimal columns: their value to 4 decimal places, as Access keeps it.
std::string FourPlaces(double value) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value,
                                       std::chars_format::fixed, 4);
  if (ec != std::errc()) return std::to_string(value);
  std::string text(buffer, end);
  if (text == "-0.0000") text.erase(0, 1);
  return text;
}

ExportValue ValueOf(const db::Field& field) {
  if (field.IsNull()) return {Kind::Null, {}};
  const FieldClass c = field.Class();
  switch (c) {
    case FieldClass::Boolean: {
      std::string text = field.AsString();
      if (text == "True") return {Kind::Boolean, "true"};
      if (text == "False") return {Kind::Boolean, "false"};
      return {Kind::Text, std::move(text)};
    }
    case FieldClass::Blob:
    case FieldClass::Graphic:
    case FieldClass::Bytes:
    case FieldClass::VarBytes: {
      std::string text;
      AppendBase64(field.AsBytes(), text);
      return {Kind::Text, std::move(text)};
    }
    case FieldClass::DateTime:
    case FieldClass::Date:
    case FieldClass::SQLTimeStamp: {
      // "yyyy-mm-dd hh:nn:ss" becomes ISO 8601's "yyyy-mm-ddThh:nn:ss".
      std::string text = field.AsString();
      if (text.size() > 10 && text[10] == ' ') text[10] = 'T';
      return {Kind::Text, std::move(text)};
    }
    default: break;
  }
  if (db::IsCurrencyField(c) || db::IsBCDField(c)) {
    const double value = field.AsFloat();
    if (std::isfinite(value)) return {Kind::Number, FourPlaces(value)};
  }
  std::string text = field.AsString();
  if (db::IsNumericField(c) && IsJsonNumber(text)) return {Kind::Number, std::move(text)};
  return {Kind::Text, std::move(text)};
}

// A CSV field: quoted when it holds a comma, a quote, CR or LF, its quotes doubled.
void AppendCsvField(std::string_view text, std::string& out) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out.append(text);
    return;
  }
  out.push_back('"');
  for (char ch : text) {
    if (ch == '"') out.push_back('"');
    out.push_back(ch);
  }
  out.push_back('"');
}

void AppendJsonValue(const ExportValue& v, std::string& out) {
  switch (v.kind) {
    case Kind::Null: out.append("null"); break;
    case Kind::Number:
    case Kind::Boolean: out.append(v.text); break;
    case Kind::Text: AppendJsonString(v.text, out, LineBreaks::Escape); break;
  }
}

bool IsAsciiNameChar(unsigned char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
         ch == '-' || ch == '_' || ch == '.';
}

// The length of the UTF-8 sequence that starts with lead, or 0 when lead cannot start
// one (the parameters are valid UTF-8 already; this only keeps sequences whole).
std::size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The code point of a whole UTF-8 sequence of `length` bytes.
char32_t CodePoint(std::string_view seq) {
  char32_t cp = static_cast<unsigned char>(seq[0]) & (0x7F >> seq.size());
  for (std::size_t i = 1; i < seq.size(); ++i) cp = cp << 6 | (static_cast<unsigned char>(seq[i]) & 0x3F);
  return cp;
}

// Characters beyond ASCII that a file name keeps: not the C1 controls, and not the
// invisible format characters (zero-width, direction overrides, byte-order mark) that
// can make a name read as another ("txt.exe" shown as "exe.txt").
bool KeptInName(char32_t cp) {
  if (cp < 0xA0) return false;
  if (cp >= 0x200B && cp <= 0x200F) return false;
  if (cp >= 0x202A && cp <= 0x202E) return false;
  if (cp >= 0x2060 && cp <= 0x206F) return false;
  return cp != 0xFEFF;
}

constexpr std::size_t kMaxFileNameBytes = 100;

}  // namespace

void AppendBase64(std::string_view bytes, std::string& out) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  out.reserve(out.size() + (bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                            static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                            static_cast<unsigned char>(bytes[i + 2]);
    out.push_back(kDigits[n >> 18]);
    out.push_back(kDigits[(n >> 12) & 63]);
    out.push_back(kDigits[(n >> 6) & 63]);
    out.push_back(kDigits[n & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 0) return;
  std::uint32_t n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
  if (rest == 2) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
  out.push_back(kDigits[n >> 18]);
  out.push_back(kDigits[(n >> 12) & 63]);
  out.push_back(rest == 2 ? kDigits[(n >> 6) & 63] : '=');
  out.push_back('=');
}

void AppendExportHeader(const db::Query& query, ExportFormat format, std::string& out) {
  if (format != ExportFormat::Csv) return;
  for (int i = 0; i < query.FieldCount(); ++i) {
    if (i > 0) out.push_back(',');
    AppendCsvField(query.Fields(i).FieldName(), out);
  }
  out.append("\r\n");
}

void AppendExportRow(const db::Query& query, ExportFormat format, std::string& out) {
  const int n = query.FieldCount();
  if (format == ExportFormat::Csv) {
    for (int i = 0; i < n; ++i) {
      if (i > 0) out.push_back(',');
      const ExportValue v = ValueOf(query.Fields(i));
      if (v.kind != Kind::Null) AppendCsvField(v.text, out);
    }
    out.append("\r\n");
    return;
  }
  out.push_back('{');
  for (int i = 0; i < n; ++i) {
    if (i > 0) out.push_back(',');
    const db::Field& field = query.Fields(i);
    AppendJsonString(field.FieldName(), out, LineBreaks::Escape);
    out.push_back(':');
    AppendJsonValue(ValueOf(field), out);
  }
  out.append("}\n");
}

void AppendExportError(std::string_view message, std::string& out) {
  out.append("{\"error\":");
  AppendJsonString(message, out, LineBreaks::Escape);
  out.append("}\n");
}

std::string ExportFileName(std::string_view title, ExportFormat format) {
  std::string name;
  bool gap = false;
  for (std::size_t i = 0; i < title.size();) {
    const auto ch = static_cast<unsigned char>(title[i]);
    std::size_t take = IsAsciiNameChar(ch) ? 1 : SequenceLength(ch);
    if (take == 0 || i + take > title.size() ||
        (take > 1 && !KeptInName(CodePoint(title.substr(i, take))))) {
      gap = true;
      ++i;
      continue;
    }
    if (gap && !name.empty()) name.push_back('_');
    gap = false;
    if (name.size() + take > kMaxFileNameBytes) break;
    name.append(title.substr(i, take));
    i += take;
  }
  // No leading dot (a hidden file, or with only dots another folder) and no trailing
  // one (which Windows drops).
  const std::size_t first = name.find_first_not_of("._");
  const std::size_t last = name.find_last_not_of("._");
  name = first == std::string::npos ? "export" : name.substr(first, last - first + 1);
  return name + (format == ExportFormat::Csv ? ".csv" : ".jsonl");
}

std::string ContentDisposition(std::string_view fileName) {
  std::string ascii;
  bool plain = true;
  for (std::size_t i = 0; i < fileName.size(); ++i) {
    const auto ch = static_cast<unsigned char>(fileName[i]);
    if (ch < 0x80) {
      ascii.push_back(static_cast<char>(ch));
      continue;
    }
    plain = false;
    // One "_" for each character: skip the continuation bytes.
    if ((ch & 0xC0) != 0x80) ascii.push_back('_');
  }
  std::string value = "attachment; filename=\"" + ascii + "\"";
  if (!plain) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    value += "; filename*=UTF-8''";
    for (char c : fileName) {
      const auto ch = static_cast<unsigned char>(c);
      if (IsAsciiNameChar(ch)) {
        value.push_back(c);
      } else {
        value.push_back('%');
        value.push_back(kHex[ch >> 4]);
        value.push_back(kHex[ch & 15]);
      }
    }
  }
  return value;
}

}  // namespace appweb::services
