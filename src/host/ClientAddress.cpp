// Client addresses, trusted balancers and the PROXY protocol v2 header (see
// ClientAddress.h).
#include "host/ClientAddress.h"

#include <arpa/inet.h>

#include <algorithm>
#include <stdexcept>

namespace appweb::host {

namespace {

// The header's fixed start: 12 bytes of signature, version and command, family, length.
constexpr std::string_view kProxySignature{"\r\n\r\n\0\r\nQUIT\n", 12};
constexpr std::size_t kProxyFixedBytes = 16;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string FormatV4(const unsigned char* bytes) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, bytes, text, sizeof text);
  return text;
}

std::string FormatV6(const unsigned char* bytes) {
  static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::equal(kMapped, kMapped + 12, bytes)) return FormatV4(bytes + 12);
  char text[INET6_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET6, bytes, text, sizeof text);
  return text;
}

}  // namespace

std::string NormalAddress(std::string_view text) {
  text = Trim(text);
  // "[2001:db8::1]" and "192.0.2.1:4711" as some balancers write them.
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return "";
    text = text.substr(1, close - 1);
  } else if (std::count(text.begin(), text.end(), ':') == 1) {
    text = text.substr(0, text.find(':'));
  }
  const std::string zeroEnded(text);
  unsigned char bytes[16] = {};
  if (::inet_pton(AF_INET, zeroEnded.c_str(), bytes) == 1) return FormatV4(bytes);
  if (::inet_pton(AF_INET6, zeroEnded.c_str(), bytes) == 1) return FormatV6(bytes);
  return "";
}

ClientAddresses::ClientAddresses(std::string_view trusted) {
  while (!trusted.empty()) {
    const std::size_t comma = trusted.find(',');
    const std::string_view entry = Trim(trusted.substr(0, comma));
    trusted = comma == std::string_view::npos ? std::string_view() : trusted.substr(comma + 1);
    if (entry.empty()) continue;
    std::string normal = NormalAddress(entry);
    if (normal.empty()) {
      throw std::invalid_argument("\"" + std::string(entry) + "\" is not an IP address");
    }
    trusted_.push_back(std::move(normal));
  }
}

bool ClientAddresses::Trusted(std::string_view peer) const {
  return std::find(trusted_.begin(), trusted_.end(), peer) != trusted_.end();
}

std::string ClientAddresses::ForRequest(const std::string& peer,
                                        std::string_view forwardedFor) const {
  if (forwardedFor.empty() || !Trusted(peer)) return peer;
  const std::size_t comma = forwardedFor.rfind(',');
  std::string last =
      NormalAddress(comma == std::string_view::npos ? forwardedFor : forwardedFor.substr(comma + 1));
  return last.empty() ? peer : last;
}

ProxyHeader ParseProxyHeader(std::string_view bytes) {
  ProxyHeader out;
  const std::size_t common = std::min(bytes.size(), kProxySignature.size());
  if (bytes.substr(0, common) != kProxySignature.substr(0, common)) return out;
  if (bytes.size() < kProxyFixedBytes) {
    out.status = ProxyHeader::Status::Incomplete;
    return out;
  }
  const auto byte = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned version = byte(12) >> 4;
  const unsigned command = byte(12) & 0x0f;
  const unsigned family = byte(13) >> 4;
  const std::size_t length = (std::size_t{byte(14)} << 8) | byte(15);
  if (version != 2 || command > 1) {
    out.status = ProxyHeader::Status::Bad;
    return out;
  }
  if (bytes.size() < kProxyFixedBytes + length) {
    out.status = ProxyHeader::Status::Incomplete;
    return out;
  }
  const auto* address = reinterpret_cast<const unsigned char*>(bytes.data() + kProxyFixedBytes);
  out.status = ProxyHeader::Status::Parsed;
  out.length = kProxyFixedBytes + length;
  if (command == 1 && family == 1 && length >= 12) out.source = FormatV4(address);
  if (command == 1 && family == 2 && length >= 36) out.source = FormatV6(address);
  return out;
}

}  // namespace appweb::host
