// zlib compression of replies (see Compression.h).
#include "host/Compression.h"

#include <zlib.h>

#include <memory>
#include <stdexcept>

#include "common/Text.h"

namespace appweb::host {

namespace {

struct DeflateEnd {
  void operator()(z_stream* z) const { deflateEnd(z); }
};

}  // namespace

Encoding ChooseEncoding(std::string_view acceptEncoding) {
  const std::string accept = common::LowerCaseAscii(acceptEncoding);
  if (accept.find("gzip") != std::string::npos) {
    return accept.find("x-gzip") != std::string::npos ? Encoding::XGzip : Encoding::Gzip;
  }
  if (accept.find("deflate") != std::string::npos) {
    return accept.find("x-deflate") != std::string::npos ? Encoding::XDeflate : Encoding::Deflate;
  }
  return Encoding::None;
}

bool IsCompressible(const services::THttpReply& reply) {
  if (reply.status != 200 || reply.body.size() < kCompressionThresholdBytes) return false;
  for (const auto& [name, value] : reply.headers) {
    if (common::EqualsNoCase(name, "content-encoding")) return false;
  }
  const std::string type = common::LowerCaseAscii(reply.contentType);
  return type.rfind("text/", 0) == 0 || type.rfind("application/x-javascript", 0) == 0;
}

std::string Compress(std::string_view data, Encoding encoding) {
  const bool gzip = encoding == Encoding::Gzip || encoding == Encoding::XGzip;
  z_stream z{};
  // windowBits 15 gives a zlib stream; 16 more asks for a gzip wrapper instead.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, gzip ? 15 + 16 : 15, 8,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("zlib could not start compressing");
  }
  std::unique_ptr<z_stream, DeflateEnd> guard(&z);
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("zlib could not compress");
  out.resize(z.total_out);
  return out;
}

void SetCompressedBody(services::THttpReply& reply, std::string body, Encoding encoding) {
  static constexpr const char* kNames[] = {"", "gzip", "x-gzip", "deflate", "x-deflate"};
  reply.body = std::move(body);
  reply.headers.emplace_back("Content-Encoding", kNames[static_cast<int>(encoding)]);
  reply.headers.emplace_back("Vary", "Accept-Encoding");
}

bool CompressReply(std::string_view acceptEncoding, services::THttpReply& reply) {
  const Encoding encoding = ChooseEncoding(acceptEncoding);
  if (encoding == Encoding::None || !IsCompressible(reply)) return false;
  SetCompressedBody(reply, Compress(reply.body, encoding), encoding);
  return true;
}

}  // namespace appweb::host
