// Compression of replies: the rules that decide it and the formats it writes.
#include "host/Compression.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace appweb::host {
namespace {

// Inflates gzip (windowBits 31) or zlib (15) data.
std::string Inflate(const std::string& data, int windowBits) {
  // Zero-initialising the stream leaves zalloc, zfree and opaque null, so inflateInit2 uses zlib's
  // default allocator.
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, windowBits), Z_OK);
  // The output room is fixed at 1 MiB and inflate is called once with Z_FINISH, so any text that
  // inflates to more than this fails the Z_STREAM_END check. The texts here are only a few
  // kilobytes.
  std::string out(1 << 20, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  // Z_STREAM_END after a single call means the whole stream, including its trailing checksum, was
  // read and verified.
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  // total_out trims the buffer to the bytes actually produced.
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

// Returns the first header whose name matches exactly, case included. An absent header yields "",
// so it compares equal to a case's empty encoding.
std::string HeaderOf(const services::THttpReply& r, const std::string& name) {
  for (const auto& [n, v] : r.headers) {
    if (n == name) return v;
  }
  return "";
}

TEST(HostCompression, TheRulesDecide) {
  struct Case {
    int status;
    std::size_t size;
    const char* type;
    const char* accept;
    const char* encoding;  // "" when not compressed
  };
  // From these cases: 1024 bytes qualifies and 1023 does not. text/json and
  // application/x-javascript qualify but application/json does not. Only 200 compresses. "GZIP" is
  // matched without case and answered as "gzip". The x- forms are echoed as written. With
  // "deflate, x-gzip", the gzip form wins.
  const Case cases[] = {
      {200, 1024, "text/json; charset=utf-8", "gzip, deflate", "gzip"},
      {200, 1023, "text/json; charset=utf-8", "gzip, deflate", ""},
      {200, 5000, "text/html; charset=UTF-8", "deflate", "deflate"},
      {200, 5000, "text/css", "GZIP", "gzip"},
      {200, 5000, "application/x-javascript", "gzip", "gzip"},
      {200, 5000, "application/json", "gzip", ""},
      {200, 5000, "image/png", "gzip", ""},
      {200, 5000, "text/plain", "br", ""},
      {200, 5000, "text/plain", "", ""},
      {200, 5000, "text/plain", "x-gzip", "x-gzip"},
      {200, 5000, "text/plain", "x-deflate", "x-deflate"},
      {200, 5000, "text/plain", "deflate, x-gzip", "x-gzip"},
      {500, 5000, "text/html; charset=UTF-8", "gzip", ""},
      {404, 5000, "text/html; charset=UTF-8", "gzip", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + std::to_string(c.size) + " " + c.type + " [" +
                 c.accept + "]");
    services::THttpReply reply;
    reply.status = c.status;
    reply.contentType = c.type;
    // A run of one letter compresses well, so the shrink check below always has a margin.
    reply.body = std::string(c.size, 'a');
    const bool compressed = CompressReply(c.accept, reply);
    EXPECT_EQ(compressed, std::string(c.encoding) != "");
    EXPECT_EQ(HeaderOf(reply, "Content-Encoding"), c.encoding);
    // Vary is expected only on replies that were compressed.
    EXPECT_EQ(HeaderOf(reply, "Vary"), compressed ? "Accept-Encoding" : "");
    if (compressed) {
      EXPECT_LT(reply.body.size(), c.size);
    }
  }
  // The type and size qualify, but the existing Content-Encoding alone must stop a second
  // encoding.
  services::THttpReply encoded;
  encoded.contentType = "text/plain";
  encoded.body = std::string(5000, 'a');
  encoded.headers.emplace_back("Content-Encoding", "gzip");
  EXPECT_FALSE(CompressReply("gzip", encoded));
}

TEST(HostCompression, GzipAndDeflateAreWhatBrowsersExpect) {
  std::string text;
  for (int i = 0; i < 500; ++i) text += "{\"row\":" + std::to_string(i) + "},";
  const std::string gz = Compress(text, Encoding::Gzip);
  ASSERT_GE(gz.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(gz[0]), 0x1F);  // gzip magic
  EXPECT_EQ(static_cast<unsigned char>(gz[1]), 0x8B);
  // 15 + 16 makes zlib demand a gzip wrapper, so a zlib-wrapped stream would fail here.
  EXPECT_EQ(Inflate(gz, 15 + 16), text);
  const std::string zl = Compress(text, Encoding::Deflate);
  EXPECT_EQ(static_cast<unsigned char>(zl[0]) & 0x0F, 8);  // zlib header: method deflate
  EXPECT_EQ(Inflate(zl, 15), text);
}

}  // namespace
}  // namespace appweb::host
