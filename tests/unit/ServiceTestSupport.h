// A fixture for the services' tests: a real session agent on a database file (the
// Northwind test database unless a test names another), every handler registered,
// and Run, which calls a path's Execute with the agent current, as the host does.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "db/SessionAgent.h"
#include "services/Content.h"

namespace appweb::services::testing {

class TCountingSession : public SessionHandle {
 public:
  void MarkAccess() override { ++marks; }
  int marks = 0;
};

class ServicesOnAgent : public ::testing::Test {
 protected:
  explicit ServicesOnAgent(std::string database = APPWEB_TEST_DB)
      : agent_("/nonexistent/", db::DbSettings{.databasePath = std::move(database)}) {
    RegisterContentHandlers(handlers_);
  }

  // A GET of path?query; throws what the service throws.
  THttpReply Run(const std::string& path, const std::string& query) {
    THttpRequest request;
    request.method = "GET";
    request.path = path;
    request.query = query;
    request.target = path + "?" + query;
    THttpReply reply;
    db::AgentScope scope(&agent_);
    TCustomContent* handler = handlers_.Find(path);
    EXPECT_NE(handler, nullptr) << path;
    EXPECT_TRUE(handler->Execute(request, reply, session_));
    return reply;
  }

  db::TSessionAgent agent_;
  THandlers handlers_;
  TCountingSession session_;
};

}  // namespace appweb::services::testing
