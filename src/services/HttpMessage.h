// The request and reply as the services and the page see them: plain data that the
// host fills from (and turns back into) its HTTP messages, so that nothing below the
// host depends on the HTTP library and every handler can be tested without a socket.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace appweb::services {

// The content type of every HTML page, and of a reply until its handler says otherwise.
inline constexpr std::string_view kHtmlType = "text/html; charset=UTF-8";

struct THttpRequest {
  std::string method;       // "GET", "POST", ...
  std::string target;       // as sent: path and query string
  std::string path;         // the target before "?", percent escapes left as sent
  std::string query;        // the text after the first "?" ("" when none)
  std::string contentType;  // the Content-Type header ("" when none)
  std::string body;         // the request body as received
};

struct THttpReply {
  int status = 200;
  std::string contentType{kHtmlType};
  std::string body;  // UTF-8
  std::vector<std::pair<std::string, std::string>> headers;  // extra headers

  // Appends text (UTF-8) to the body.
  void WriteString(std::string_view text) { body.append(text); }
};

}  // namespace appweb::services
