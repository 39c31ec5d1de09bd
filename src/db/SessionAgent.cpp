// The session agent: one connection per session, opened at the first query and kept;
// queries owned while in use and released (statement, rows and object) when handed back.
#include "db/SessionAgent.h"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "db/DbError.h"
#include "db/mdb/AccessCache.h"

namespace appweb::db {

namespace {
// The calling worker's current agent: set by AgentScope around each session job.
thread_local TSessionAgent* currentAgent = nullptr;
}  // namespace

TSessionAgent::TSessionAgent(std::string applicationPath, DbSettings settings)
    : results_(settings.results) {
  if (settings.accessFile) {
    connectionString_ = "Data Source=" + settings.accessFile->AccessPath() + ";";
    dbServer_ = MakeAccessConnection(settings);
    return;
  }
  std::string dataSource = settings.databasePath.empty()
                               ? std::move(applicationPath) + std::string(kDatabaseFileName)
                               : settings.databasePath;
  // A server's text may hold a password: it is not repeated here.
  connectionString_ =
      "Data Source=" + (settings.serverPool ? std::string("the database server") : dataSource) + ";";
  dbServer_ = MakeConnection(std::move(dataSource), settings);
}

TSessionAgent::~TSessionAgent() {
  // Queries first, newest first, then the connection.
  while (!queries_.empty()) queries_.pop_back();
  dbServer_.reset();
}

bool TSessionAgent::Connected() const { return dbServer_->Connected(); }

Query* TSessionAgent::NewQuery(std::string_view sql) {
  queries_.push_back(dbServer_->NewQuery(std::string(sql)));
  try {
    dbServer_->Open();
  } catch (const DbError&) {
    // Shows again when the query is opened.
  }
  return queries_.back().get();
}

void TSessionAgent::FreeQuery(Query*& q) {
  assert(q != nullptr && "FreeQuery needs a query made by NewQuery");
  if (q == nullptr) return;
  q->Close();
  // Nothing refers to a query once it is handed back, so it goes now: kept until the
  // agent's end, a long session grew by every request it made.
  const auto it = std::find_if(queries_.rbegin(), queries_.rend(),
                               [q](const std::unique_ptr<Query>& held) { return held.get() == q; });
  assert(it != queries_.rend() && "FreeQuery needs a query of this agent");
  if (it != queries_.rend()) queries_.erase(std::next(it).base());
  q = nullptr;
}

bool TSessionAgent::FillList(std::string_view sql, std::vector<std::string>& strings) {
  strings.clear();
  TQueryLease<> q(*this, sql);
  q->Open();
  const bool hasRows = !q->Eof();
  while (!q->Eof()) {
    strings.push_back(q->Fields(0).AsString());
    q->Next();
  }
  return hasRows;
}

TSessionAgent& CurrentAgent() {
  // A caller's error, but one that must not take the server down: it fails the
  // request that made it.
  if (currentAgent == nullptr) {
    throw std::logic_error("No session agent: the thread is serving no session with an agent.");
  }
  return *currentAgent;
}

bool HasCurrentAgent() { return currentAgent != nullptr; }

AgentScope::AgentScope(TSessionAgent* agent) : previous_(currentAgent) { currentAgent = agent; }

AgentScope::~AgentScope() { currentAgent = previous_; }

}  // namespace appweb::db
