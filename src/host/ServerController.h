// TIWServerController: what every new session is given. Its new-session hook makes the
// session's agent, with the executable's folder and the database settings the process
// runs with, as the session data the host keeps. With main.cpp, this is the one place
// where the host meets the database layer.
//
// Threads: IWServerControllerBaseNewSession runs on the worker serving the session's
// first request; the controller itself is read-only after start-up.
#pragma once

#include <memory>
#include <string>

#include "db/Connection.h"
#include "host/Session.h"

namespace appweb::host {

class TIWServerController {
 public:
  // applicationPath: the executable's folder, ending in "/".
  TIWServerController(std::string applicationPath, db::DbSettings dbSettings);

  // Makes a session's TSessionAgent, as the data the session keeps: the agent is the
  // thread's current agent while the session's jobs run, and frees itself as the current
  // agent. Runs with no agent current. Throws what the agent's constructor throws.
  std::unique_ptr<SessionData> IWServerControllerBaseNewSession() const;

 private:
  std::string applicationPath_;
  db::DbSettings dbSettings_;
};

// The folder of the running executable, ending in "/" (from /proc/self/exe), and the
// executable's file name.
std::string ExecutableFolder();
std::string ExecutableName();

}  // namespace appweb::host
