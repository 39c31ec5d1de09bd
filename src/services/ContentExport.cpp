// The export service (see ContentExport.h).
#include "services/ContentExport.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "db/DbError.h"
#include "db/SessionAgent.h"
#include "services/ContentCustomers.h"
#include "services/ContentSQLSelect.h"
#include "common/Text.h"

namespace appweb::services {

namespace {

// Rows are gathered into pieces of about this size before they go to the connection:
// large enough that handing them over costs nothing beside making them, small enough
// that the first bytes leave at once.
constexpr std::size_t kPieceBytes = 64 * 1024;

constexpr std::string_view kCsvType = "text/csv; charset=utf-8";
constexpr std::string_view kJsonLinesType = "application/jsonl; charset=utf-8";

// The client has gone, stopped reading, or cancelled: the body ends here.
class ExportStopped : public std::runtime_error {
 public:
  ExportStopped() : std::runtime_error("The export was stopped before its end.") {}
};

void Send(TReplyStream& out, std::string& piece) {
  if (!out.Write(piece)) throw ExportStopped();
  piece.clear();
}

}  // namespace

TExportRequest ReadExportRequest(const TQueryFields& fields) {
  TExportRequest request;
  const std::string_view service = fields.Values("service");
  if (service.empty() || common::EqualsNoCase(service, "sqlselect")) {
    request.inputs = SQLSelectInputs(fields);
  } else if (common::EqualsNoCase(service, "customers")) {
    request.inputs = CustomersInputs(fields);
  } else {
    throw std::invalid_argument("There is no service '" + std::string(service) +
                                "' to export; use 'sqlselect' or 'customers'.");
  }
  const std::string_view format = fields.Values("format");
  if (format.empty() || common::EqualsNoCase(format, "csv")) {
    request.format = ExportFormat::Csv;
  } else if (common::EqualsNoCase(format, "jsonl")) {
    request.format = ExportFormat::JsonLines;
  } else {
    throw std::invalid_argument("There is no export format '" + std::string(format) +
                                "'; use 'csv' or 'jsonl'.");
  }
  const std::string_view bom = fields.Values("bom");
  request.bom = bom == "1" || common::EqualsNoCase(bom, "true");
  return request;
}

bool TContentExport::Execute(const THttpRequest& request, THttpReply& reply,
                             SessionHandle& session) {
  TCustomContent::Execute(request, reply, session);
  const TExportRequest exportRequest = ReadExportRequest(QueryFields(request));
  using Lease = db::TQueryLease<>;
  // Shared, because the writer that reads it is a std::function, which must be
  // copyable; it is the only owner once Execute returns, and it runs before the
  // session is released, so the query goes back to its agent within the request.
  auto query = std::make_shared<Lease>(db::CurrentAgent(), DataSQL(exportRequest.inputs));
  // A text the database rejects fails here, before anything is sent: the error page.
  (*query)->OpenForward();

  const ExportFormat format = exportRequest.format;
  reply.contentType = format == ExportFormat::Csv ? kCsvType : kJsonLinesType;
  reply.headers.emplace_back("Content-Disposition",
                              ContentDisposition(ExportFileName(exportRequest.inputs.title, format)));
  reply.bodyWriter = [query, format, bom = exportRequest.bom](TReplyStream& out) {
    db::Query& q = **query;
    std::string piece;
    piece.reserve(kPieceBytes + 4096);
    if (bom && format == ExportFormat::Csv) piece.append(kUtf8Bom);
    AppendExportHeader(q, format, piece);
    try {
      while (q.Fetch()) {
        AppendExportRow(q, format, piece);
        if (piece.size() >= kPieceBytes) Send(out, piece);
      }
    } catch (const db::DbError& e) {
      // Stopped by its time limit, a cancel or the shutdown, or a value it could not
      // read: JSON Lines says so in its last line; either way the body is cut.
      if (format == ExportFormat::JsonLines) {
        AppendExportError(e.what(), piece);
        out.Write(piece);
      }
      throw;
    }
    Send(out, piece);
    q.Close();
  };
  return true;
}

}  // namespace appweb::services
