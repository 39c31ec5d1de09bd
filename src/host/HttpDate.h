// HTTP dates (RFC 9110): Last-Modified, Date and If-Modified-Since.
//
// Threads: free functions, safe from any thread.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace appweb::host {

// "Sun, 06 Nov 1994 08:49:37 GMT".
std::string FormatHttpDate(std::time_t t);

// Reads the preferred form and the two obsolete ones ("Sunday, 06-Nov-94 08:49:37 GMT",
// "Sun Nov  6 08:49:37 1994"); nullopt for anything else.
std::optional<std::time_t> ParseHttpDate(std::string_view text);

}  // namespace appweb::host
