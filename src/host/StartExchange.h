// The start exchange of a browser without a session. Its first request, at any page
// address, gets a new session and a start page that sets the cookie and leads on, by
// itself, to the same address with our marker added ("start=1"); the browser comes back
// with the cookie and is led (302) to the address without the marker, where the page
// is served. The path, the query and the fragment (kept in the browser, which carries it
// over a redirect) come through unchanged. A first request that already carries the
// marker (a bookmark, the browser's history) is led on once more with "start=2"; only a
// browser that comes back without its cookie after that refuses cookies, and is told so.
//
// Threads: pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace appweb::host {

// The marker's name in the query: "start=1", "start=2".
inline constexpr std::string_view kStartMarkerName = "start";
// After this many leads a browser without its cookie refuses cookies.
inline constexpr int kStartLeads = 2;

// The step the query's marker names (1 or 2); 0 without one. Any other value of
// "start" is not ours and is left to the page.
int StartStep(std::string_view query);

// The query without our marker (every "start=1" and "start=2" piece).
std::string QueryWithoutMarker(std::string_view query);

// The address to lead on to: the path (made local: one leading "/", so that it can never
// name another site), the query without our marker, then the marker with `step` when it
// is above 0. Bytes that do not belong in an address are percent-escaped.
std::string StartTarget(std::string_view path, std::string_view query, int step);

}  // namespace appweb::host
