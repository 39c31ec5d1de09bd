// The session agent: one connection per session, queries owned until the end.
#include "db/SessionAgent.h"

#include <cassert>
#include <utility>

#include "db/DbError.h"

namespace appweb::db {

namespace {
// The calling worker's current agent: set by AgentScope around each session job.
thread_local TSessionAgent* currentAgent = nullptr;
}  // namespace

TSessionAgent::TSessionAgent(std::string applicationPath, DbSettings settings) {
  std::string dataSource = settings.databasePath.empty()
                               ? std::move(applicationPath) + std::string(kDatabaseFileName)
                               : settings.databasePath;
  connectionString_ = "Data Source=" + dataSource + ";";
  dbServer_ = MakeSqliteConnection(std::move(dataSource), settings);
}

TSessionAgent::~TSessionAgent() {
  // Queries first, newest first, then the connection.
  while (!queries_.empty()) queries_.pop_back();
  dbServer_.reset();
}

bool TSessionAgent::Connected() const { return dbServer_->Connected(); }

Query* TSessionAgent::NewQuery(std::string_view ASQL) {
  queries_.push_back(dbServer_->NewQuery(std::string(ASQL)));
  try {
    dbServer_->Open();
  } catch (const DbError&) {
    // Shows again when the query is opened.
  }
  return queries_.back().get();
}

void TSessionAgent::FreeQuery(Query*& q) {
  assert(q != nullptr);
  q->Close();
  q = nullptr;
}

bool TSessionAgent::FillList(std::string_view ASQL, std::vector<std::string>& AStrings) {
  AStrings.clear();
  Query* q = NewQuery(ASQL);
  q->Open();
  const bool hasRows = !q->Eof();
  while (!q->Eof()) {
    AStrings.push_back(q->Fields(0).AsString());
    q->Next();
  }
  q->Close();
  return hasRows;
}

TSessionAgent& CurrentAgent() {
  assert(currentAgent != nullptr && "CurrentAgent called outside a session's job");
  return *currentAgent;
}

bool HasCurrentAgent() { return currentAgent != nullptr; }

AgentScope::AgentScope(TSessionAgent* agent) : previous_(currentAgent) { currentAgent = agent; }

AgentScope::~AgentScope() { currentAgent = previous_; }

}  // namespace appweb::db
