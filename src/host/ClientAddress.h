// Who the client of a connection is, for every per-address bound (sessions, ad-hoc
// statements): the peer's address, or, when the peer is a balancer named in the
// trustedProxies setting, the address it reports, in a PROXY protocol v2 header at the
// start of the connection or else as the last hop of X-Forwarded-For (the one the
// balancer itself added; earlier hops are the client's own word). Nobody else is
// believed: a client cannot pick its address by sending a header.
//
// Threads: ClientAddresses is made once and then only read, from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace appweb::host {

// An IP address in its usual text form ("192.0.2.1", "2001:db8::1"; an IPv4-mapped
// IPv6 address as IPv4); "" when text is no address.
std::string NormalAddress(std::string_view text);

class ClientAddresses {
 public:
  // trusted: addresses separated by commas and blanks. Throws std::invalid_argument
  // naming an entry that is no IP address.
  explicit ClientAddresses(std::string_view trusted);

  bool Trusted(std::string_view peer) const;
  // The client's address for a request on a connection from `peer` that carries the
  // X-Forwarded-For value `forwardedFor` ("" when none).
  std::string ForRequest(const std::string& peer, std::string_view forwardedFor) const;

 private:
  std::vector<std::string> trusted_;  // normal forms
};

// The start of a connection as a PROXY protocol v2 header.
struct ProxyHeader {
  enum class Status { NotProxy, Incomplete, Bad, Parsed } status = Status::NotProxy;
  std::size_t length = 0;  // bytes the header takes (when Parsed)
  std::string source;      // the client's address; "" for LOCAL or an unknown family
};
ProxyHeader ParseProxyHeader(std::string_view bytes);

}  // namespace appweb::host
