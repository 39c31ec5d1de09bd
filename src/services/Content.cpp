// The handler registry and the services' base: registration under "/rest/", lookup of
// a request path, and the session's access mark.
#include "services/Content.h"

#include <cassert>
#include <stdexcept>
#include <utility>

#include "common/Text.h"
#include "services/ContentCustomers.h"
#include "services/ContentSQLSelect.h"

namespace appweb::services {

bool TCustomContent::Execute(const THttpRequest&, THttpReply&, SessionHandle& session) {
  session.MarkAccess();
  return true;
}

void THandlers::Add(std::string_view path, std::string_view document,
                    std::unique_ptr<TCustomContent> handler) {
  if (path.empty() && document.empty()) {
    throw std::invalid_argument("Path and Document cannot both be empty.");
  }
  if (path.empty() || path.front() != '/') throw std::invalid_argument("Path must start with /");
  if (path.size() > 1 && path.back() != '/') throw std::invalid_argument("Path must end with /");

  assert(handler != nullptr);
  std::string fullPath(path);
  fullPath += document;
  handler->path_ = fullPath;
  // Filing under a key already present drops the handler filed there before.
  handlers_[common::LowerCaseAscii(fullPath)] = std::move(handler);
}

TCustomContent* THandlers::Find(std::string_view requestPath) const {
  const auto it = handlers_.find(common::LowerCaseAscii(requestPath));
  return it == handlers_.end() ? nullptr : it->second.get();
}

void RegisterContentHandlers(THandlers& handlers) {
  handlers.Add("/rest/", "customers", std::make_unique<TContentCustomers>());
  handlers.Add("/rest/", "sqlselect", std::make_unique<TContentSQLSelect>());
}

}  // namespace appweb::services
