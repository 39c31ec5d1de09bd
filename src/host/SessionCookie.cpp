// Session ids and the IW_MyApp cookie's text.
#include "host/SessionCookie.h"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

#include "common/Text.h"

namespace appweb::host {

std::string NewSessionId() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  id.reserve(2 * sizeof bytes);
  for (unsigned char b : bytes) {
    id += kHex[b >> 4];
    id += kHex[b & 15];
  }
  return id;
}

std::optional<std::string> SessionIdFromCookies(std::string_view header) {
  while (!header.empty()) {
    const std::size_t semi = header.find(';');
    const std::string_view pair = common::TrimBlanks(header.substr(0, semi));
    header = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
    const std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos) continue;
    if (common::TrimBlanks(pair.substr(0, eq)) != kSessionCookieName) continue;
    std::string_view value = common::TrimBlanks(pair.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    const std::string_view id = value.substr(0, value.find('_'));
    if (id.empty()) return std::nullopt;
    return std::string(id);
  }
  return std::nullopt;
}

std::string SetSessionCookie(std::string_view id, std::uint64_t trackingNumber) {
  return std::string(kSessionCookieName) + "=" + std::string(id) + "_" +
         std::to_string(trackingNumber) + "; Path=/; HttpOnly; SameSite=Lax";
}

std::string RemoveSessionCookie() {
  return std::string(kSessionCookieName) +
         "=; Path=/; Max-Age=0; Expires=Thu, 01 Jan 1970 00:00:00 GMT; HttpOnly; SameSite=Lax";
}

}  // namespace appweb::host
