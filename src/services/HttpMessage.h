// The request and reply as the services and the page see them: plain data that the
// host fills from (and turns back into) its HTTP messages, so that nothing below the
// host depends on the HTTP library and every handler can be tested without a socket.
#pragma once

#include <functional>
#include <memory>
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

// Where a streamed body goes, as the writer sees it.
class TReplyStream {
 public:
  // Appends bytes to the body, waiting while the client has not read enough of what
  // went before. false when the body can no longer be delivered (the client has gone,
  // or the request was cancelled): stop writing then.
  virtual bool Write(std::string_view bytes) = 0;

 protected:
  ~TReplyStream() = default;
};

class TBodyStream;

struct THttpReply {
  int status = 200;
  std::string contentType{kHtmlType};
  std::string body;  // UTF-8
  std::vector<std::pair<std::string, std::string>> headers;  // extra headers

  // A body made while the reply is sent (chunked), for bodies too large to hold: when
  // set, `body` is not sent. The host sends the headers, then runs the writer on the
  // worker serving the session (its agent current). A writer that throws cuts the body
  // short: it ends without its last chunk, so the client sees it incomplete.
  std::function<void(TReplyStream&)> bodyWriter;
  // Set by the host for the transport when the body is streamed.
  std::shared_ptr<TBodyStream> stream;

  // Appends text (UTF-8) to the body.
  void WriteString(std::string_view text) { body.append(text); }
};

}  // namespace appweb::services
