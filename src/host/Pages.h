// The host's own small HTML pages: the start page of a new session, the error page (one
// shape for every failure, its message HTML-escaped), and the 404 and 503 pages.
//
// Threads: free functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "services/HttpMessage.h"

namespace appweb::host {

enum class StartPageKind {
  NewSession,      // leads on to `target` at once (the start exchange, StartExchange.h)
  CookiesRefused,  // the browser came back without its cookie: explains, leads nowhere
  SessionEnded,    // after "/$/Start": leads on to "/", where a new session starts
};

// 200, the start page. `target` is the address a new session's page leads on to, a
// local address (StartTarget); the fragment the browser holds is added to it there.
services::THttpReply StartPageReply(StartPageKind kind, std::string_view target = "/");
// 302 to a local address (StartTarget); the browser keeps its fragment.
services::THttpReply RedirectReply(std::string_view target);
// The error page with the message (escaped here).
services::THttpReply ErrorReply(int status, std::string_view title, std::string_view message);
// 404 Not Found.
services::THttpReply NotFoundReply();

}  // namespace appweb::host
