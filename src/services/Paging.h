// The count-then-page protocol that both data services follow: count the rows under
// the filter, work out the page's offset, answer the empty page beyond the end or else
// select the rows and let QueryPageToJSON write the page, then add "title", "total"
// and "page". A service only supplies its TPageInputs.
//
// The SQL texts are built by plain functions (CountSQL, DataSQL) so that their exact
// text can be checked without a database; BuildPage takes the agent as a template
// parameter for the same reason (the server passes the session's TSessionAgent).
//
// Threads: runs on the worker serving the session; keeps no state.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "db/Query.h"
#include "db/SessionAgent.h"
#include "services/HttpMessage.h"
#include "services/Json.h"
#include "services/Params.h"
#include "services/QueryPage.h"

namespace appweb::services {

// What a service puts into the protocol. Texts are pasted as they are; only an empty
// text counts as absent.
struct TPageInputs {
  std::string table{};    // what follows FROM
  std::string columns{};  // the column list of the data query
  std::string where{};    // the condition; "" for none
  std::string orderBy{};  // what follows ORDER BY; "" gives "ORDER BY 1"
  std::string title{};    // the reply's "title"
  std::string foots{};    // the footer's JSON text; "" for none
};

// The page number and size a request asks for: "page" (default 1) and "rp" (20).
struct TPageRequest {
  std::int32_t page = 1;
  std::int32_t size = 20;
};

inline constexpr std::string_view kJsonContentType = "text/json; charset=utf-8";

TPageRequest ReadPageRequest(const TQueryFields& fields);

// "SELECT COUNT(*) AS TotalCount FROM " + table [+ " WHERE " + where].
std::string CountSQL(const TPageInputs& in);
// "SELECT " + columns + " FROM " + table [+ " WHERE " + where] + " ORDER BY " +
// (orderBy, or "1" when it is empty).
std::string DataSQL(const TPageInputs& in);

// (page - 1) * size, exactly: in 64 bits neither the difference nor the product can
// overflow, so a page far past the end stays far past the end instead of wrapping round
// to some other page.
constexpr std::int64_t PageOffset(std::int32_t page, std::int32_t size) {
  return (static_cast<std::int64_t>(page) - 1) * size;
}

// The object answered for a page beyond the end: "rowCount" 0 and "rows" [].
JsonValue EmptyPage();

// Adds "title", "total" and "page", in this order.
void AddPageTail(JsonValue& pageObject, const std::string& title, std::int64_t total,
                 std::int32_t page);

// Writes pageObject's text as the reply, with the JSON content type.
void WritePageReply(const JsonValue& pageObject, THttpReply& reply);

// Runs BuildPage on the current session's agent and writes the page as the reply. The
// same page of the same texts on unchanged data is answered from the result cache that
// every session shares, byte for byte, without touching the database; a page is kept
// there only when both its queries may be (nothing in them that is not deterministic,
// each read in full at the same data version).
void AnswerPage(const TPageInputs& in, TPageRequest request, THttpReply& reply);

// AnswerPage's answer from the result cache alone: true when the page was kept there
// for the data as they are now, false otherwise (nothing is run). Finding the data
// version does not wait for anything slow (an Access file's import is left to the
// request that runs).
bool AnswerKeptPage(const TPageInputs& in, TPageRequest request, THttpReply& reply);

// Runs the protocol on agent's queries and returns the finished page object. Throws
// what the database throws (a DbError); every query made is freed before that.
// *cacheableAt, when given, is set to the data version both queries were read at when
// the page may be kept in the result cache (Query::CacheableAt), else to 0.
template <class Agent>
JsonValue BuildPage(Agent& agent, const TPageInputs& in, TPageRequest request,
                    db::DataVersion* cacheableAt = nullptr) {
  std::int64_t total = 0;
  std::string countSql = CountSQL(in);
  std::string dataSql = DataSQL(in);
  const std::int64_t offset = PageOffset(request.page, request.size);
  // Here offset <= total when the page is read, and total came from a 32-bit count, so
  // the offset fits in 32 bits from above; a negative offset means the first row, like 0.
  const std::int64_t first = std::max<std::int64_t>(offset, 0);
  const std::int32_t size = std::max<std::int32_t>(request.size, 0);
  db::DataVersion readAt = 0;
  {
    db::TQueryLease<Agent> count(agent, countSql);
    count->SetNextPage(dataSql, first, size);
    count->Open();
    total = count->FieldByName("TotalCount").AsInteger();
    readAt = count->CacheableAt();
    count->Close();
  }

  JsonValue pageObject;
  if (offset > total) {
    pageObject = EmptyPage();
  } else {
    db::TQueryLease<Agent> data(agent, dataSql);
    data->SetWindow(first, size);
    data->SetCounted(std::move(countSql), total);
    data->Open();
    pageObject = QueryPageToJSON(*data, in.foots, static_cast<std::int32_t>(first), request.size);
    if (data->CacheableAt() != readAt) readAt = 0;
    data->Close();
  }
  AddPageTail(pageObject, in.title, total, request.page);
  if (cacheableAt != nullptr) *cacheableAt = readAt;
  return pageObject;
}

}  // namespace appweb::services
