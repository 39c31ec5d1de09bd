// The server controller and where the executable lies (see ServerController.h).
#include "host/ServerController.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "db/SessionAgent.h"

namespace appweb::host {

namespace {

// The session agent as a session's data.
class TAgentSessionData final : public SessionData {
 public:
  explicit TAgentSessionData(std::unique_ptr<db::TSessionAgent> agent) : agent_(std::move(agent)) {}
  ~TAgentSessionData() override {
    db::AgentScope scope(agent_.get());
    agent_.reset();
  }
  TAgentSessionData(const TAgentSessionData&) = delete;
  TAgentSessionData& operator=(const TAgentSessionData&) = delete;

  void RunCurrent(const std::function<void()>& job) override {
    db::AgentScope scope(agent_.get());
    job();
  }

  SessionInterrupt Interrupt() override {
    std::shared_ptr<db::StatementInterrupt> interrupt = agent_->Interrupter();
    return {[interrupt] { interrupt->Raise(); }, [interrupt] { interrupt->Clear(); }};
  }

 private:
  std::unique_ptr<db::TSessionAgent> agent_;
};

}  // namespace

TIWServerController::TIWServerController(std::string applicationPath, db::DbSettings dbSettings)
    : applicationPath_(std::move(applicationPath)), dbSettings_(std::move(dbSettings)) {}

std::unique_ptr<SessionData> TIWServerController::IWServerControllerBaseNewSession() const {
  db::AgentScope scope(nullptr);  // the session has no agent yet
  return std::make_unique<TAgentSessionData>(
      std::make_unique<db::TSessionAgent>(applicationPath_, dbSettings_));
}

namespace {
std::filesystem::path ExecutablePath() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw std::system_error(ec, "cannot find the executable (/proc/self/exe)");
  return exe;
}
}  // namespace

std::string ExecutableFolder() {
  std::string folder = ExecutablePath().parent_path().native();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string ExecutableName() { return ExecutablePath().filename().native(); }

}  // namespace appweb::host
