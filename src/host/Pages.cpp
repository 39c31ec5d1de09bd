// The host's start, error and 404 pages (see Pages.h).
#include "host/Pages.h"

#include "common/Text.h"

namespace appweb::host {

namespace {

// Joins the title, the head markup and the body into one HTML document, without escaping any of
// them. A caller escapes any outside text before passing it in, as ErrorReply does with its title.
std::string Page(std::string_view title, std::string_view head, std::string_view body) {
  std::string out = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>";
  out += title;
  out += "</title>";
  out += head;
  out += "</head><body>";
  out += body;
  out += "</body></html>\n";
  return out;
}

// Sets the status, the HTML content type and the moved-in body. It adds no headers; RedirectReply
// appends its own Location header afterwards.
services::THttpReply HtmlReply(int status, std::string body) {
  services::THttpReply reply;
  reply.status = status;
  reply.contentType = services::kHtmlType;
  reply.body = std::move(body);
  return reply;
}

}  // namespace

services::THttpReply StartPageReply(StartPageKind kind, std::string_view target) {
  switch (kind) {
    case StartPageKind::NewSession: {
      // The script leads on with the fragment (#v=...) that only the browser knows; a
      // browser without scripts follows the refresh, without it.
      const std::string href = common::HtmlEscape(target);
      // The escaped href feeds both the noscript refresh and the link. The script reads the link's
      // href back through the DOM, already unescaped, and appends location.hash. For example,
      // target "/app" with fragment "#v=3" leads to "/app#v=3".
      return HtmlReply(200, Page("appweb",
                                 "<noscript><meta http-equiv=\"refresh\" content=\"0; url=" + href +
                                     "\"></noscript>",
                                 "<p>Starting the application&hellip; <a id=\"continue\" href=\"" +
                                     href +
                                     "\">Continue</a></p><script>location.replace("
                                     "document.getElementById(\"continue\").getAttribute(\"href\")"
                                     " + location.hash);</script>"));
    }
    case StartPageKind::CookiesRefused:
      return HtmlReply(200, Page("appweb", "",
                                 "<h1>Cookies are needed</h1><p>This application keeps your "
                                 "session in a cookie, and your browser did not send it back. "
                                 "Please allow cookies for this site, then "
                                 "<a href=\"/\">start again</a>.</p>"));
    // Falls out of the switch to the shared reply below. That reply also serves any value outside
    // the three kinds.
    case StartPageKind::SessionEnded:
      break;
  }
  // Refreshes to "/" at once, and keeps a link for browsers that ignore the refresh.
  return HtmlReply(200, Page("appweb", "<meta http-equiv=\"refresh\" content=\"0; url=/\">",
                             "<p>Your session has ended. <a href=\"/\">Start again</a></p>"));
}

// The body link uses the escaped form, while the Location header carries the raw target. Both name
// the same address.
services::THttpReply RedirectReply(std::string_view target) {
  const std::string href = common::HtmlEscape(target);
  services::THttpReply reply =
      HtmlReply(302, Page("appweb", "", "<p><a href=\"" + href + "\">Continue</a></p>"));
  reply.headers.emplace_back("Location", std::string(target));
  return reply;
}

services::THttpReply ErrorReply(int status, std::string_view title, std::string_view message) {
  // Escaped once and used twice, in both <title> and <h1>.
  const std::string t = common::HtmlEscape(title);
  return HtmlReply(status,
                   Page(t, "",
                        "<h1>" + t + "</h1><p id=\"message\">" + common::HtmlEscape(message) +
                            "</p><p><a href=\"/\">Back to the application</a></p>"));
}

services::THttpReply NotFoundReply() {
  return ErrorReply(404, "Not Found", "There is nothing at this address.");
}

}  // namespace appweb::host
