// The OLE wrapper and picture signatures: see OleObject.h.
//
// The Access wrapper, all numbers little-endian: a header of 2 bytes signature 0x1C15,
// 2 bytes header size, then object type, name and class lengths and offsets and the
// two names, up to the header size; then the OLE 1.0 stream: 4 bytes version, 4 bytes
// format (2 for an embedded object), the class name as 4 bytes length and its bytes,
// the topic and item names likewise, 4 bytes native data size and the native data.
#include "services/OleObject.h"

#include <cstddef>
#include <cstdint>

namespace appweb::services {

namespace {

constexpr std::uint32_t kOleSignature = 0x1C15;
constexpr std::uint32_t kEmbeddedFormat = 2;

// Reads little-endian numbers from a value, with the position checked on every read.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  bool Skip(std::size_t n) {
    if (n > bytes_.size() - pos_) return false;
    pos_ += n;
    return true;
  }
  bool Read(std::size_t width, std::uint32_t& value) {
    if (width > bytes_.size() - pos_) return false;
    value = 0;
    for (std::size_t i = 0; i < width; ++i) {
      value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes_[pos_ + i])) << (8 * i);
    }
    pos_ += width;
    return true;
  }
  // A length-prefixed name: its 4-byte length, then that many bytes.
  bool SkipName() {
    std::uint32_t length = 0;
    return Read(4, length) && Skip(length);
  }
  std::size_t Position() const { return pos_; }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

bool StartsWith(std::string_view bytes, std::string_view prefix) {
  return bytes.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string_view UnwrapOleObject(std::string_view value) {
  Reader r(value);
  std::uint32_t signature = 0, headerSize = 0, version = 0, format = 0, nativeSize = 0;
  if (!r.Read(2, signature) || signature != kOleSignature) return value;
  if (!r.Read(2, headerSize) || headerSize < 4 || !r.Skip(headerSize - 4)) return value;
  if (!r.Read(4, version) || !r.Read(4, format) || format != kEmbeddedFormat) return value;
  if (!r.SkipName() || !r.SkipName() || !r.SkipName()) return value;
  if (!r.Read(4, nativeSize)) return value;
  return value.substr(r.Position(), nativeSize);
}

std::string_view PictureMediaType(std::string_view bytes) {
  using namespace std::string_view_literals;
  if (StartsWith(bytes, "\x89PNG\r\n\x1A\n"sv)) return "image/png";
  if (StartsWith(bytes, "\xFF\xD8\xFF"sv)) return "image/jpeg";
  if (StartsWith(bytes, "GIF87a"sv) || StartsWith(bytes, "GIF89a"sv)) return "image/gif";
  // "BM" alone is too common a start; the size of the info header that follows the
  // 14-byte file header must be one that a bitmap has.
  if (StartsWith(bytes, "BM"sv) && bytes.size() >= 18) {
    std::uint32_t infoSize = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      infoSize |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[14 + i])) << (8 * i);
    }
    if (infoSize == 12 || infoSize == 40 || infoSize == 52 || infoSize == 56 || infoSize == 64 ||
        infoSize == 108 || infoSize == 124) {
      return "image/bmp";
    }
  }
  return "";
}

std::string_view PictureExtension(std::string_view mediaType) {
  if (mediaType == "image/bmp") return "bmp";
  if (mediaType == "image/png") return "png";
  if (mediaType == "image/jpeg") return "jpg";
  if (mediaType == "image/gif") return "gif";
  return "bin";
}

}  // namespace appweb::services
