// Compression of replies with zlib: a reply is compressed when its status is 200, its
// body is at least 1024 bytes, its type is text/* or application/x-javascript, it is
// not encoded already, and the request's Accept-Encoding names gzip or deflate (any
// letter case). gzip is preferred; "x-gzip" / "x-deflate" are answered in kind. The
// reply then carries Content-Encoding and "Vary: Accept-Encoding".
//
// Threads: free functions, safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "services/HttpMessage.h"

namespace appweb::host {

// Bodies shorter than this are sent as they are.
inline constexpr std::size_t kCompressionThresholdBytes = 1024;

enum class Encoding { None, Gzip, XGzip, Deflate, XDeflate };

// The encoding a reply to this Accept-Encoding value gets (when it may be compressed).
Encoding ChooseEncoding(std::string_view acceptEncoding);
// Whether the reply may be compressed at all (status, size, type, not yet encoded).
bool IsCompressible(const services::THttpReply& reply);

// gzip (RFC 1952) or deflate as HTTP means it (a zlib stream, RFC 1950).
std::string Compress(std::string_view data, Encoding encoding);

// Puts an already compressed body in the reply, with its Content-Encoding and Vary.
void SetCompressedBody(services::THttpReply& reply, std::string body, Encoding encoding);

// Compresses the reply in place when the rules allow; true when it did.
bool CompressReply(std::string_view acceptEncoding, services::THttpReply& reply);

}  // namespace appweb::host
