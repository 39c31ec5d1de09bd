// The handler registry and the services' base: registration under "/rest/", lookup of
// a request path, and the session's access mark.
#include "services/Content.h"

#include <cassert>
#include <stdexcept>
#include <utility>

#include "common/Text.h"
#include "db/DbError.h"
#include "services/ContentCustomers.h"
#include "services/ContentExport.h"
#include "services/ContentRowView.h"
#include "services/ContentSQLSelect.h"
#include "services/ContentSchema.h"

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

std::string_view CurrentFailureTitle() {
  try {
    throw;
  } catch (const db::DbError&) {
    return "Database error";
  } catch (...) {
    return "Error";
  }
}

void RegisterContentHandlers(THandlers& handlers) {
  handlers.Add("/rest/", "customers", std::make_unique<TContentCustomers>());
  handlers.Add("/rest/", "sqlselect", std::make_unique<TContentSQLSelect>());
  // The page's schema panel, row view and export, beside the grid's two services.
  handlers.Add("/rest/", "schema", std::make_unique<TContentSchema>());
  handlers.Add("/rest/", "rowview", std::make_unique<TContentRowView>());
  handlers.Add("/rest/", "export", std::make_unique<TContentExport>());
}

}  // namespace appweb::services
