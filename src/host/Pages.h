// The host's own small HTML pages: the start page of a new session, the error page (one
// shape for every failure, its message HTML-escaped), and the 404 and 503 pages.
//
// Threads: free functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "services/HttpMessage.h"

namespace appweb::host {

// The query that the start page adds to the address it leads on to, so that a browser
// coming back without the cookie (cookies refused) is told so instead of being led on
// again and again.
inline constexpr std::string_view kStartMarkerQuery = "start=1";

enum class StartPageKind {
  NewSession,      // leads on to "/?start=1" at once
  CookiesRefused,  // the browser came back without its cookie: explains, leads nowhere
  SessionEnded,    // after "/$/Start": leads on to "/", where a new session starts
};

// 200, the start page.
services::THttpReply StartPageReply(StartPageKind kind);
// The error page with the message (escaped here).
services::THttpReply ErrorReply(int status, std::string_view title, std::string_view message);
// 404 Not Found.
services::THttpReply NotFoundReply();

}  // namespace appweb::host
