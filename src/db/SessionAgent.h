// TSessionAgent: the per-session agent. It owns the session's database connection
// (opened at the first query, kept open, tried again after a failed open) and every
// query it makes, until the query is handed back with FreeQuery (which closes and
// releases it) or the agent is destroyed (newest first, before the connection).
//
// Threads: an agent is used by one thread at a time, the worker serving its session;
// CurrentAgent() is that worker's agent, set by an AgentScope around each job.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/Connection.h"
#include "db/Query.h"

namespace appweb::db {

// The database file's name beside the executable.
inline constexpr std::string_view kDatabaseFileName = "Northwind.db";

class TSessionAgent {
 public:
  // applicationPath: the executable's folder ending in "/". The data source is
  // applicationPath + kDatabaseFileName unless settings.databasePath names another.
  TSessionAgent(std::string applicationPath, DbSettings settings);
  ~TSessionAgent();
  TSessionAgent(const TSessionAgent&) = delete;
  TSessionAgent& operator=(const TSessionAgent&) = delete;

  // "Data Source=<file>;": what the connection opens.
  const std::string& ConnectionString() const { return connectionString_; }
  bool Connected() const;

  // Makes a closed query owned by the agent; tries to open the connection and ignores
  // a failure (it shows again when the query is opened).
  Query* NewQuery(std::string_view sql);
  // Closes and releases the query and sets q to nullptr. q must hold a query of this
  // agent; nothing may use it afterwards.
  void FreeQuery(Query*& q);
  // Replaces strings by the first column of the rows of sql, as texts; true when the
  // result had a row. strings is cleared even when the query then fails.
  bool FillList(std::string_view sql, std::vector<std::string>& strings);

  // The database's tables and saved queries with their columns (Connection::Catalog),
  // on the session's connection. Throws DbError.
  std::vector<CatalogObject> Catalog() { return dbServer_->Catalog(); }

  // The switch that stops the agent's running statement from another thread (see
  // StatementInterrupt.h); valid for the agent's life and, being shared, past it.
  const std::shared_ptr<StatementInterrupt>& Interrupter() const { return dbServer_->Interrupter(); }

  // The result cache that every session shares (settings.results); null when none.
  ResultCache* Results() const { return results_.get(); }

  // How many queries the agent holds (made and not yet handed back).
  std::size_t QueryCount() const { return queries_.size(); }

 private:
  std::string connectionString_;
  std::unique_ptr<Connection> dbServer_;
  std::shared_ptr<ResultCache> results_;
  std::vector<std::unique_ptr<Query>> queries_;  // in the order made
};

// Holds a query made by an agent and hands it back to the agent's FreeQuery however the
// scope ends, an exception from Open, from reading the rows or from the caller's own
// work included, so that the statement and the rows it holds go at once rather than
// with the agent. Agent is TSessionAgent, or a stand-in with the same NewQuery and
// FreeQuery (the paging protocol's tests script their queries that way).
template <class Agent = TSessionAgent>
class TQueryLease {
 public:
  TQueryLease(Agent& agent, std::string_view sql) : agent_(&agent), query_(agent.NewQuery(sql)) {}
  ~TQueryLease() {
    if (query_ != nullptr) agent_->FreeQuery(query_);
  }
  TQueryLease(const TQueryLease&) = delete;
  TQueryLease& operator=(const TQueryLease&) = delete;

  Query& operator*() const { return *query_; }
  Query* operator->() const { return query_; }

 private:
  Agent* agent_;
  Query* query_;
};

// The agent of the session the calling worker is serving. The caller's duty: call it
// only inside an AgentScope with an agent; otherwise it throws std::logic_error.
TSessionAgent& CurrentAgent();
// True when the calling thread is serving a session.
bool HasCurrentAgent();

// Makes an agent the calling thread's current one for its lifetime, then restores the
// previous one.
class AgentScope {
 public:
  explicit AgentScope(TSessionAgent* agent);
  ~AgentScope();
  AgentScope(const AgentScope&) = delete;
  AgentScope& operator=(const AgentScope&) = delete;

 private:
  TSessionAgent* previous_;
};

}  // namespace appweb::db
