// Placeholder until the services land.
#include "services/Content.h"

namespace appweb::services {
bool TCustomContent::Execute(const THttpRequest&, THttpReply&, SessionHandle& aSession) {
  aSession.MarkAccess();
  return true;
}
void THandlers::Add(std::string_view, std::string_view, std::unique_ptr<TCustomContent>) {}
TCustomContent* THandlers::Find(std::string_view) const { return nullptr; }
void RegisterContentHandlers(THandlers&) {}
}  // namespace appweb::services
