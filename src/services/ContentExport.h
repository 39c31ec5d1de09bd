// TContentExport: "/rest/export", the whole result of the grid's current query (not a
// page of it) as a file: CSV or JSON Lines (see ExportFormat.h). It takes the request
// parameters of the service it stands for ("service": "sqlselect", the default, or
// "customers") and runs that service's data query; "format" is "csv" (the default) or
// "jsonl"; "bom" 1 puts a UTF-8 byte-order mark before a CSV file for spreadsheet
// programs.
//
// The body is streamed (chunked) while the query is read once, forward, one row at a
// time, so memory stays constant whatever the result's size, and it is made no faster
// than the client reads it. A query that fails before the first row is answered with
// the error page like any service's; one stopped later (its time limit, a cancel, the
// server shutting down) cuts the body short without its last chunk, so a cut file
// never looks complete; JSON Lines first writes a line {"error": message}. Its size is
// bounded by nothing but the result: the largest-reply limit is for replies held whole,
// and this one holds no more than the host's write buffer at a time.
//
// Threads: one shared instance; Execute keeps no state and runs on any worker; the
// body writer it leaves runs on the same worker, after it.
#pragma once

#include "services/Content.h"
#include "services/ExportFormat.h"
#include "services/Params.h"
#include "services/Paging.h"

namespace appweb::services {

class TContentExport : public TCustomContent {
 public:
  bool Execute(const THttpRequest& request, THttpReply& reply, SessionHandle& session) override;
  // Every export, the customer search's too: it holds its worker for as long as its
  // client takes to read it, so it runs within the host's bound on ad-hoc statements
  // until its body has been written.
  bool RunsAdhocStatements(const THttpRequest&) const override { return true; }
};

// What an export request asks for.
struct TExportRequest {
  TPageInputs inputs;  // the standing service's inputs: its data query and title
  ExportFormat format = ExportFormat::Csv;
  bool bom = false;
};

// Reads an export request; throws std::invalid_argument for an unknown "service" or
// "format" (the caller's mistake, answered with the error page).
TExportRequest ReadExportRequest(const TQueryFields& fields);

}  // namespace appweb::services
