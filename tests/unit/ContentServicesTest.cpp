// The two services' Execute on a real session agent over the Northwind test database:
// the access mark, the reply's type and text, and what a failure leaves behind.
#include <gtest/gtest.h>

#include <string>

#include "db/DbError.h"
#include "db/SessionAgent.h"
#include "services/Content.h"
#include "ServiceTestSupport.h"

namespace appweb::services {
namespace {

bool EndsWith(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

class ContentServices : public testing::ServicesOnAgent {};

TEST_F(ContentServices, AnswerAPageAndMarkTheSessionAccessed) {
  const THttpReply customers = Run("/rest/customers", "Country=Germany&rp=2&page=3");
  EXPECT_EQ(session_.marks, 1);
  EXPECT_EQ(customers.status, 200);
  EXPECT_EQ(customers.contentType, "text/json; charset=utf-8");
  EXPECT_EQ(customers.body.rfind("{\"fldCount\":11,\"fldNames\":[\"CustomerID\",", 0), 0u)
      << customers.body;
  EXPECT_NE(customers.body.find("\"rowCount\":11,\"rows\":[[\"KOENE\","), std::string::npos)
      << customers.body;
  EXPECT_TRUE(EndsWith(customers.body, ",\"title\":\"Customers\",\"total\":11,\"page\":3}"))
      << customers.body;

  const THttpReply orders = Run("/rest/sqlselect", "tblNames=Orders&fldNames=OrderID&rp=1");
  EXPECT_EQ(session_.marks, 2);
  EXPECT_EQ(orders.body,
            "{\"fldCount\":1,\"fldNames\":[\"OrderID\"],\"fldLabels\":[\"OrderID\"],"
            "\"fldClasses\":[\"integer\"],\"rowCount\":830,\"rows\":[[10248]],\"fldFoots\":"
            "[\"\xE5\x90\x88\xE8\xAE\xA1\",\"\xE5\x85\xB1 count \xE8\xA1\x8C\",\"\",\"\",\"\","
            "\"\",\"\",\"sum\"],\"title\":\"Orders\",\"total\":830,\"page\":1}");
  // Each page request makes a count query and a data query and hands both back.
  EXPECT_EQ(agent_.QueryCount(), 0u);
}

TEST_F(ContentServices, ADatabaseErrorLeavesTheAgentUsable) {
  THttpRequest request;
  request.query = "tblNames=nosuchtable";
  THttpReply reply;
  {
    db::AgentScope scope(&agent_);
    EXPECT_THROW(handlers_.Find("/rest/sqlselect")->Execute(request, reply, session_),
                 db::DbError);
  }
  EXPECT_EQ(session_.marks, 1);  // marked before the work began
  const THttpReply next = Run("/rest/customers", "rp=0");
  EXPECT_TRUE(EndsWith(next.body, ",\"rows\":[],\"title\":\"Customers\",\"total\":91,\"page\":1}"))
      << next.body;
}

}  // namespace
}  // namespace appweb::services
