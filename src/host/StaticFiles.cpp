// Static files of the content folder (see StaticFiles.h).
#include "host/StaticFiles.h"

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "common/Text.h"
#include "host/HttpDate.h"
#include "host/Pages.h"

namespace appweb::host {

namespace fs = std::filesystem;

namespace {

struct TypeOfExtension {
  std::string_view extension;  // lower case, without the dot
  std::string_view contentType;
};

// The file types served without a session. Scripts go out as application/x-javascript,
// which browsers accept as JavaScript and which the compression rule names.
constexpr TypeOfExtension kTypes[] = {
    {"html", "text/html"},          {"htm", "text/html"},
    {"css", "text/css"},            {"js", "application/x-javascript"},
    {"json", "application/json"},   {"map", "application/json"},
    {"txt", "text/plain"},          {"xml", "text/xml"},
    {"png", "image/png"},           {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},         {"gif", "image/gif"},
    {"ico", "image/x-icon"},        {"svg", "image/svg+xml"},
    {"webp", "image/webp"},         {"bmp", "image/bmp"},
    {"woff", "font/woff"},          {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},            {"eot", "application/vnd.ms-fontobject"},
    {"pdf", "application/pdf"},
};

// Percent-decodes one path segment; nullopt for a broken escape.
std::optional<std::string> DecodeSegment(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size()) return std::nullopt;
    const int hi = common::HexDigitValue(s[i + 1]), lo = common::HexDigitValue(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

bool SafeSegment(const std::string& s) {
  return !s.empty() && s.front() != '.' && s.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

}  // namespace

std::string_view StaticContentType(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::optional<std::string> last =
      DecodeSegment(slash == std::string_view::npos ? path : path.substr(slash + 1));
  if (!last) return {};
  const std::size_t dot = last->rfind('.');
  if (dot == std::string::npos) return {};
  const std::string ext = common::LowerCaseAscii(std::string_view(*last).substr(dot + 1));
  for (const TypeOfExtension& t : kTypes) {
    if (t.extension == ext) return t.contentType;
  }
  return {};
}

std::optional<fs::path> ResolveStaticPath(const fs::path& root, std::string_view path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  fs::path joined = root;
  std::string_view rest = path.substr(1);
  for (;;) {
    const std::size_t slash = rest.find('/');
    const std::optional<std::string> segment = DecodeSegment(rest.substr(0, slash));
    if (!segment || !SafeSegment(*segment)) return std::nullopt;
    joined /= *segment;
    if (slash == std::string_view::npos) break;
    rest = rest.substr(slash + 1);
  }
  std::error_code ec;
  const fs::path real = fs::canonical(joined, ec);
  if (ec || !fs::is_regular_file(real, ec)) return std::nullopt;
  // Inside root: root's own text followed by a separator (a symlink may point anywhere).
  const std::string& r = root.native();
  const std::string& f = real.native();
  if (f.size() <= r.size() || f.compare(0, r.size(), r) != 0 ||
      (r.back() != '/' && f[r.size()] != '/')) {
    return std::nullopt;
  }
  return real;
}

services::THttpReply ServeStaticFile(const fs::path& root, std::string_view path,
                                     std::string_view ifModifiedSince) {
  const std::optional<fs::path> file = ResolveStaticPath(root, path);
  struct stat st {};
  if (!file || ::stat(file->c_str(), &st) != 0) return NotFoundReply();
  services::THttpReply reply;
  const std::string lastModified = FormatHttpDate(st.st_mtime);
  if (const auto since = ParseHttpDate(ifModifiedSince); since && st.st_mtime <= *since) {
    reply.status = 304;
    reply.contentType.clear();
    reply.headers.emplace_back("Last-Modified", lastModified);
    return reply;
  }
  std::ifstream in(*file, std::ios::binary);
  if (!in) return NotFoundReply();
  reply.body.resize(static_cast<std::size_t>(st.st_size));
  in.read(reply.body.data(), static_cast<std::streamsize>(reply.body.size()));
  reply.body.resize(static_cast<std::size_t>(in.gcount()));  // the file may have shrunk
  reply.contentType = std::string(StaticContentType(path));
  reply.headers.emplace_back("Last-Modified", lastModified);
  return reply;
}

}  // namespace appweb::host
