// Fuzz target: a request's parameters. The input is split at its first two line feeds
// into the Content-Type, the query string and the body; QueryFields decodes them as a
// service would. Checked beside crashes: every decoded entry is valid UTF-8 whatever
// the bytes and the charset; Values finds, for each entry's name, the value of the
// first entry of that name in any letter case; and "page" and "rp" read without fault.
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "common/Text.h"
#include "services/Charset.h"
#include "services/Paging.h"
#include "services/Params.h"

namespace {

using namespace appweb::services;
using appweb::common::EqualsNoCase;
using appweb::fuzz::Check;

std::string_view TakeLine(std::string_view& rest) {
  const std::size_t nl = rest.find('\n');
  const std::string_view line = rest.substr(0, nl);
  rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  return line;
}

// The value Values must give for name, found by a plain scan of the entries.
std::string_view FirstValue(const TQueryFields& fields, std::string_view name) {
  for (const std::string& e : fields.Entries()) {
    const std::size_t eq = e.find('=');
    if (eq != std::string::npos && EqualsNoCase(std::string_view(e).substr(0, eq), name)) {
      return std::string_view(e).substr(eq + 1);
    }
  }
  return {};
}

std::size_t Pieces(std::string_view encoded) {
  std::size_t n = encoded.empty() ? 0 : 1;
  for (char c : encoded) n += c == '&';
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  THttpRequest request;
  request.method = "POST";
  request.contentType = std::string(TakeLine(rest));
  request.query = std::string(TakeLine(rest));
  request.body = std::string(rest);
  request.path = "/rest/sqlselect";
  request.target = request.path + "?" + request.query;

  const TQueryFields fields = QueryFields(request);
  Check(fields.Entries().size() <= Pieces(request.query) + Pieces(request.body),
        "more entries than pieces");
  for (const std::string& entry : fields.Entries()) {
    Check(appweb::fuzz::IsValidUtf8(entry), "an entry is not valid UTF-8", entry);
    const std::size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    const std::string_view name = std::string_view(entry).substr(0, eq);
    Check(fields.Values(name) == FirstValue(fields, name), "Values missed the first match",
          entry);
  }
  for (const char* name : {"page", "rp", "company", "Country", "fldNames", "tblNames", "where",
                           "orderBy", ""}) {
    Check(fields.Values(name) == FirstValue(fields, name), "Values missed the first match", name);
  }
  const TPageRequest page = ReadPageRequest(fields);
  (void)PageOffset(page.page, page.size);

  // Each charset on the raw bytes: always valid UTF-8, at most three bytes per byte.
  for (Charset c : {Charset::Utf8, Charset::Latin1, Charset::Windows1252}) {
    const std::string out = ToUtf8(request.body, c);
    Check(appweb::fuzz::IsValidUtf8(out), "ToUtf8 gave invalid UTF-8", request.body);
    Check(out.size() <= 3 * request.body.size(), "ToUtf8 grew more than three times");
  }
  (void)MediaTypeOf(request.contentType);
  return 0;
}
