// TIWServerController: what every new session is given. Its new-session hook makes the
// session's agent, with the executable's folder and the database settings the process
// runs with.
//
// Threads: IWServerControllerBaseNewSession runs on the worker serving the session's
// first request; the controller itself is read-only after start-up.
#pragma once

#include <string>

#include "db/Connection.h"
#include "host/Session.h"

namespace appweb::host {

class TIWServerController {
 public:
  // applicationPath: the executable's folder, ending in "/".
  TIWServerController(std::string applicationPath, db::DbSettings dbSettings);

  // Makes the session's TSessionAgent and gives it to the session. Throws what the
  // agent's constructor throws; the session then gets no agent.
  void IWServerControllerBaseNewSession(HostSession& session) const;

  const std::string& ApplicationPath() const { return applicationPath_; }

 private:
  std::string applicationPath_;
  db::DbSettings dbSettings_;
};

// The folder of the running executable, ending in "/" (from /proc/self/exe), and the
// executable's file name.
std::string ExecutableFolder();
std::string ExecutableName();

}  // namespace appweb::host
