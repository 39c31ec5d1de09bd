// The server controller and where the executable lies (see ServerController.h).
#include "host/ServerController.h"

#include <filesystem>
#include <system_error>

namespace appweb::host {

TIWServerController::TIWServerController(std::string applicationPath, db::DbSettings dbSettings)
    : applicationPath_(std::move(applicationPath)), dbSettings_(std::move(dbSettings)) {}

void TIWServerController::IWServerControllerBaseNewSession(HostSession& session) const {
  session.SetAgent(std::make_unique<db::TSessionAgent>(applicationPath_, dbSettings_));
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
