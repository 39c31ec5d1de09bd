// The start exchange's addresses: see StartExchange.h.
#include "host/StartExchange.h"

namespace appweb::host {

namespace {

// Splits a query into its pieces between "&"; calls f for each.
template <typename F>
void ForEachPiece(std::string_view query, F f) {
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    f(query.substr(0, amp));
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
  }
}

int MarkerStep(std::string_view piece) {
  const std::size_t n = kStartMarkerName.size();
  if (piece.size() != n + 2 || piece.substr(0, n) != kStartMarkerName || piece[n] != '=') return 0;
  const char digit = piece[n + 1];
  return digit >= '1' && digit - '0' <= kStartLeads ? digit - '0' : 0;
}

// Bytes that may stand in an address as they are (the unreserved and most reserved
// characters, and "%" of the escapes the browser already made); the others are escaped,
// so that the address can be written into a header and an HTML attribute as it is.
bool AddressByte(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-': case '.': case '_': case '~': case '!': case '$': case '&': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=': case ':': case '@': case '/': case '?':
    case '%': return true;
    default: return false;
  }
}

void AppendEscaped(std::string& out, std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (AddressByte(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
}

}  // namespace

int StartStep(std::string_view query) {
  int step = 0;
  ForEachPiece(query, [&](std::string_view piece) {
    if (const int s = MarkerStep(piece); s > step) step = s;
  });
  return step;
}

std::string QueryWithoutMarker(std::string_view query) {
  std::string out;
  ForEachPiece(query, [&](std::string_view piece) {
    if (MarkerStep(piece) != 0 || piece.empty()) return;
    if (!out.empty()) out.push_back('&');
    out.append(piece);
  });
  return out;
}

std::string StartTarget(std::string_view path, std::string_view query, int step) {
  // "//host/x" and "/\host/x" would leave the site; one "/" keeps the address here.
  while (!path.empty() && (path.front() == '/' || path.front() == '\\')) path.remove_prefix(1);
  std::string out = "/";
  AppendEscaped(out, path);
  std::string rest = QueryWithoutMarker(query);
  if (step > 0) {
    if (!rest.empty()) rest.push_back('&');
    rest += std::string(kStartMarkerName) + "=" + std::to_string(step);
  }
  if (!rest.empty()) {
    out.push_back('?');
    AppendEscaped(out, rest);
  }
  return out;
}

}  // namespace appweb::host
