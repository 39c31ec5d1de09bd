// The forms of an export: the whole result of a query as CSV (RFC 4180: fields
// separated by commas, records ended by CR LF, a field quoted when it holds a comma, a
// quote, CR or LF, its quotes doubled; a header record of the column names first) or
// as JSON Lines (one object per row, keyed by column name, each line ended by LF).
//
// A value keeps its exact form, whatever the grid shows: dates ISO 8601 (yyyy-mm-dd,
// or yyyy-mm-ddThh:nn:ss when there is a time of day; a time alone hh:nn:ss), integers
// as they are, Currency to 4 decimal places, Single to the shortest text that reads
// back as the same single-precision value, other floating-point numbers to the
// shortest text that reads back as the same double, Yes/No as true/false, long texts
// whole, binary (OLE) values in base64. Null is an empty field in CSV and null in JSON.
//
// Threads: free functions, no state.
#pragma once

#include <string>
#include <string_view>

#include "db/Query.h"

namespace appweb::services {

enum class ExportFormat { Csv, JsonLines };

// The byte-order mark some spreadsheet programs need to read UTF-8 CSV as UTF-8.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Appends what comes before the rows: the header record (CSV); nothing (JSON Lines).
void AppendExportHeader(const db::Query& query, ExportFormat format, std::string& out);
// Appends the query's current row as one record or line.
void AppendExportRow(const db::Query& query, ExportFormat format, std::string& out);
// The line that ends a JSON Lines export cut short: {"error":"<message>"}.
void AppendExportError(std::string_view message, std::string& out);

// The value's bytes in base64 (RFC 4648, with padding).
void AppendBase64(std::string_view bytes, std::string& out);

// A file name for the export of `title` (the table text): letters, digits and "-_."
// kept (letters beyond ASCII too, but not invisible format characters), every other
// run of characters one "_", no dot or "_" at either end, at most 100 bytes, "export"
// when nothing is left; then the extension.
std::string ExportFileName(std::string_view title, ExportFormat format);
// The Content-Disposition value for that name: attachment with an ASCII filename (each
// character beyond ASCII "_") and, when the name has such characters, filename* in
// UTF-8 (RFC 6266, RFC 8187).
std::string ContentDisposition(std::string_view fileName);

}  // namespace appweb::services
