// A request's parameters as the data services read them: QueryFields lists the
// name=value pieces of a form-encoded body first and then those of the query string,
// each decoded as a whole; Values looks a name up without regard to letter case, the
// first match winning.
//
// Decoding a piece: "+" is a blank; "%" and two hex digits is one byte; a "%" not
// followed by two hex digits ("%zz", a "%4" at the end) is kept as it stands. The bytes
// are then read in the charset the Content-Type names (UTF-8 when none) and turned into
// valid UTF-8 (see Charset.h).
//
// Threads: a TQueryFields belongs to the request that made it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/Charset.h"
#include "services/HttpMessage.h"

namespace appweb::services {

class TQueryFields {
 public:
  TQueryFields() = default;
  explicit TQueryFields(std::vector<std::string> entries) : entries_(std::move(entries)) {}

  // The text after the first "=" of the first entry whose text before that "=" equals
  // name without regard to ASCII letter case; "" when none does. An entry without "="
  // never matches.
  std::string_view Values(std::string_view name) const;

  // The decoded entries in request order, each "name=value" as sent (or without "=").
  const std::vector<std::string>& Entries() const { return entries_; }

 private:
  std::vector<std::string> entries_;
};

// The parameters of request: when its media type is application/x-www-form-urlencoded
// and it has a body, the body's pieces, then the query string's.
TQueryFields QueryFields(const THttpRequest& request);

// Appends the pieces of an encoded text ("a=1&b=2"), decoded, to entries. Empty pieces
// are skipped.
void AppendEncodedFields(std::string_view encoded, Charset charset,
                         std::vector<std::string>& entries);

// One piece decoded: "+" as a blank, percent escapes as bytes in charset.
std::string DecodeField(std::string_view piece, Charset charset);

}  // namespace appweb::services
