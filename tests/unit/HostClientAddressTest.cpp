// The client address: a balancer is believed only when it is named as trusted, its
// X-Forwarded-For only for the last hop, its PROXY protocol v2 header parsed exactly.
#include "host/ClientAddress.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace appweb::host {
namespace {

TEST(HostClientAddress, OnlyATrustedPeerNamesTheClientAndOnlyByItsOwnHop) {
  const ClientAddresses addresses("10.0.0.5, ::ffff:10.0.0.6");
  struct Case {
    const char* peer;
    const char* forwardedFor;
    const char* client;
  } cases[] = {
      {"10.0.0.5", "", "10.0.0.5"},
      {"10.0.0.5", "192.0.2.7", "192.0.2.7"},
      {"10.0.0.6", "1.1.1.1, 192.0.2.7", "192.0.2.7"},  // the earlier hops are the client's word
      {"10.0.0.5", "192.0.2.7:4711", "192.0.2.7"},
      {"10.0.0.5", "[2001:db8::1]", "2001:db8::1"},
      {"10.0.0.5", "not an address", "10.0.0.5"},
      {"192.0.2.99", "192.0.2.7", "192.0.2.99"},          // not trusted: its header is ignored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.peer) + " / " + c.forwardedFor);
    EXPECT_EQ(addresses.ForRequest(c.peer, c.forwardedFor), c.client);
  }
  EXPECT_THROW(ClientAddresses("10.0.0.5, example.org"), std::invalid_argument);
  EXPECT_EQ(NormalAddress("::ffff:127.0.0.1"), "127.0.0.1");
}

TEST(HostClientAddress, ProxyProtocolV2Header) {
  const std::string signature("\r\n\r\n\0\r\nQUIT\n", 12);
  // PROXY, TCP over IPv4, 12 bytes: 192.0.2.7:4711 -> 10.0.0.1:8888.
  const std::string v4 = signature + std::string("\x21\x11\x00\x0c", 4) +
                         std::string("\xc0\x00\x02\x07\x0a\x00\x00\x01\x12\x67\x22\xb8", 12);
  ProxyHeader h = ParseProxyHeader(v4 + "GET / HTTP/1.1\r\n");
  EXPECT_EQ(h.status, ProxyHeader::Status::Parsed);
  EXPECT_EQ(h.length, 28u);
  EXPECT_EQ(h.source, "192.0.2.7");
  EXPECT_EQ(ParseProxyHeader(v4.substr(0, 20)).status, ProxyHeader::Status::Incomplete);
  EXPECT_EQ(ParseProxyHeader(signature.substr(0, 5)).status, ProxyHeader::Status::Incomplete);
  EXPECT_EQ(ParseProxyHeader("GET / HTTP/1.1\r\n").status, ProxyHeader::Status::NotProxy);
  // LOCAL (a balancer's health check): parsed, no client named.
  h = ParseProxyHeader(signature + std::string("\x20\x00\x00\x00", 4));
  EXPECT_EQ(h.status, ProxyHeader::Status::Parsed);
  EXPECT_EQ(h.source, "");
  // Version 1's signature byte, or an unknown command.
  EXPECT_EQ(ParseProxyHeader(signature + std::string("\x11\x11\x00\x00", 4)).status,
            ProxyHeader::Status::Bad);
  EXPECT_EQ(ParseProxyHeader(signature + std::string("\x2f\x11\x00\x00", 4)).status,
            ProxyHeader::Status::Bad);
}

}  // namespace
}  // namespace appweb::host
