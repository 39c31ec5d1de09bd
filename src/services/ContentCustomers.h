// TContentCustomers: "/rest/customers", pages of the Customers table filtered by an
// exact country and a piece of the company name.
//
// Threads: one shared instance; Execute keeps no state and runs on any worker.
#pragma once

#include "services/Content.h"
#include "services/Paging.h"
#include "services/Params.h"

namespace appweb::services {

class TContentCustomers : public TCustomContent {
 public:
  bool Execute(const THttpRequest& request, THttpReply& reply, SessionHandle& session) override;
  bool AnswerKept(const THttpRequest& request, THttpReply& reply) const override;
};

// The service's inputs for the request's "Country" and "company". The values reach the
// SQL only as quoted literals; "-1" (what the page's country list sends for none) and
// "" mean no country. The country's condition always comes before the company's.
TPageInputs CustomersInputs(const TQueryFields& fields);

}  // namespace appweb::services
