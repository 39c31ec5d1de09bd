// QueryFields: a request's form body and query string as one list of decoded pieces.
#include "services/Params.h"

#include "common/Text.h"

namespace appweb::services {

std::string_view TQueryFields::Values(std::string_view name) const {
  for (const std::string& entry : entries_) {
    const std::size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    if (common::EqualsNoCase(std::string_view(entry).substr(0, eq), name)) {
      return std::string_view(entry).substr(eq + 1);
    }
  }
  return {};
}

std::string DecodeField(std::string_view piece, Charset charset) {
  std::string bytes;
  bytes.reserve(piece.size());
  for (std::size_t i = 0; i < piece.size(); ++i) {
    const char c = piece[i];
    if (c == '+') {
      bytes.push_back(' ');
    } else if (c == '%' && i + 2 < piece.size() && common::HexDigitValue(piece[i + 1]) >= 0 &&
               common::HexDigitValue(piece[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(common::HexDigitValue(piece[i + 1]) * 16 +
                                        common::HexDigitValue(piece[i + 2])));
      i += 2;
    } else {
      bytes.push_back(c);
    }
  }
  return ToUtf8(bytes, charset);
}

void AppendEncodedFields(std::string_view encoded, Charset charset,
                         std::vector<std::string>& entries) {
  while (!encoded.empty()) {
    const std::size_t amp = encoded.find('&');
    const std::string_view piece = encoded.substr(0, amp);
    if (!piece.empty()) entries.push_back(DecodeField(piece, charset));
    if (amp == std::string_view::npos) break;
    encoded.remove_prefix(amp + 1);
  }
}

TQueryFields QueryFields(const THttpRequest& request) {
  const Charset charset = CharsetOfContentType(request.contentType);
  std::vector<std::string> entries;
  if (!request.body.empty() &&
      MediaTypeOf(request.contentType) == "application/x-www-form-urlencoded") {
    AppendEncodedFields(request.body, charset, entries);
  }
  AppendEncodedFields(request.query, charset, entries);
  return TQueryFields(std::move(entries));
}

}  // namespace appweb::services
