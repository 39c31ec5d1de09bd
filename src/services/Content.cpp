// The handler registry and the services' base: registration under "/rest/", lookup of
// a request path, and the session's access mark.
#include "services/Content.h"

#include <cassert>
#include <stdexcept>
#include <utility>

#include "services/ContentCustomers.h"
#include "services/ContentSQLSelect.h"
#include "services/StrUtils.h"

namespace appweb::services {

bool TCustomContent::Execute(const THttpRequest&, THttpReply&, SessionHandle& aSession) {
  aSession.MarkAccess();
  return true;
}

void THandlers::Add(std::string_view aPath, std::string_view aDocument,
                    std::unique_ptr<TCustomContent> aHandler) {
  if (aPath.empty() && aDocument.empty()) {
    throw std::invalid_argument("Path and Document cannot both be empty.");
  }
  if (aPath.empty() || aPath.front() != '/') throw std::invalid_argument("Path must start with /");
  if (aPath.size() > 1 && aPath.back() != '/') throw std::invalid_argument("Path must end with /");

  assert(aHandler != nullptr);
  std::string path(aPath);
  path += aDocument;
  aHandler->mPath_ = path;
  // Filing under a key already present drops the handler filed there before.
  handlers_[LowerCaseAscii(path)] = std::move(aHandler);
}

TCustomContent* THandlers::Find(std::string_view requestPath) const {
  const auto it = handlers_.find(LowerCaseAscii(requestPath));
  return it == handlers_.end() ? nullptr : it->second.get();
}

void RegisterContentHandlers(THandlers& handlers) {
  handlers.Add("/rest/", "customers", std::make_unique<TContentCustomers>());
  handlers.Add("/rest/", "sqlselect", std::make_unique<TContentSQLSelect>());
}

}  // namespace appweb::services
