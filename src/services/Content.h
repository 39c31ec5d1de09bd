// The data services' frame: the handler base TCustomContent and the registry THandlers
// that the host asks for a request path's handler.
//
// Threads: the registry is filled once at start-up, before the server starts, and only
// read afterwards, from any worker. The handlers hold no request state; Execute runs
// on the worker serving the caller's session, with that session current.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "services/HttpMessage.h"

namespace appweb::services {

// What a service may do to the session it serves.
class SessionHandle {
 public:
  // Restarts the session's time-out.
  virtual void MarkAccess() = 0;

 protected:
  ~SessionHandle() = default;
};

class TCustomContent {
 public:
  virtual ~TCustomContent() = default;

  // Answers the request into reply; true when answered. The base marks the session
  // accessed. Failures are exceptions, which the host turns into its error page.
  virtual bool Execute(const THttpRequest& request, THttpReply& reply, SessionHandle& session);

  // True for a request whose work the caller decides (an ad-hoc statement): the host
  // runs it within the bound on such work, so it can never take every worker.
  virtual bool RunsAdhocStatements(const THttpRequest&) const { return false; }

  // Answers the request from what the process keeps (the result cache every session
  // shares) when the same reply was made on the data as they are now; false when it
  // cannot, and the request is then served by Execute as usual. Never runs a
  // statement and never waits for one, so the host may call it on a thread that must
  // not block; runs with the session current, like Execute.
  virtual bool AnswerKept(const THttpRequest&, THttpReply&) const { return false; }

  // The path and document the handler was registered under, in the case passed.
  const std::string& Path() const { return path_; }

 private:
  friend class THandlers;
  std::string path_;
};

// The error page's title for the failure being handled (call it inside a catch block):
// "Database error" for a statement the database refused (bad SQL, a write, the time
// limit), so that the grid can say so; "Error" for anything else.
std::string_view CurrentFailureTitle();

class THandlers {
 public:
  // Files handler under path + document (looked up in lower case). path must start
  // with "/" and, when longer than one character, end with "/"; throws
  // std::invalid_argument("Path must start with /"), ("Path must end with /") or
  // ("Path and Document cannot both be empty."). A handler already filed under the key
  // is replaced.
  void Add(std::string_view path, std::string_view document,
           std::unique_ptr<TCustomContent> handler);

  // The handler for a request path (compared without regard to letter case), or nullptr.
  TCustomContent* Find(std::string_view requestPath) const;

 private:
  std::map<std::string, std::unique_ptr<TCustomContent>> handlers_;  // by lower-case path
};

// Registers "/rest/customers" and "/rest/sqlselect", in this order, then the page's
// "/rest/schema", "/rest/rowview" and "/rest/export".
void RegisterContentHandlers(THandlers& handlers);

}  // namespace appweb::services
