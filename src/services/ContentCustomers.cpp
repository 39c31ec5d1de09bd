// The customer search: its WHERE text, built from quoted values only.
#include "services/ContentCustomers.h"

#include "common/Text.h"

namespace appweb::services {

TPageInputs CustomersInputs(const TQueryFields& fields) {
  TPageInputs in{.table = "customers", .columns = "*", .title = "Customers"};

  std::string_view country = fields.Values("Country");
  if (country == "-1") country = {};
  // Each condition starts with a blank, so the SQL reads "WHERE  Country=..." and
  // "AND  CompanyName..." with two blanks: callers compare these texts as they are.
  if (!country.empty()) {
    if (!in.where.empty()) in.where += " AND ";
    in.where += " Country=";
    in.where += common::QuotedStr(country);
  }
  const std::string_view company = fields.Values("company");
  if (!company.empty()) {
    if (!in.where.empty()) in.where += " AND ";
    std::string pattern = "%";
    pattern += company;
    pattern += '%';
    in.where += " CompanyName LIKE ";
    in.where += common::QuotedStr(pattern);
  }
  return in;
}

bool TContentCustomers::Execute(const THttpRequest& request, THttpReply& reply,
                                SessionHandle& session) {
  TCustomContent::Execute(request, reply, session);
  const TQueryFields fields = QueryFields(request);
  AnswerPage(CustomersInputs(fields), ReadPageRequest(fields), reply);
  return true;
}

bool TContentCustomers::AnswerKept(const THttpRequest& request, THttpReply& reply) const {
  const TQueryFields fields = QueryFields(request);
  return AnswerKeptPage(CustomersInputs(fields), ReadPageRequest(fields), reply);
}

}  // namespace appweb::services
