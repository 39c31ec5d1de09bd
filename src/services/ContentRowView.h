// TContentRowView: "/rest/rowview", one row of a grid's result read again in full, for
// the page's row view: long texts whole with their line breaks, Null told apart from
// an empty text, and OLE Object pictures as the pictures they are.
//
// The request names the service whose result it reads ("source": "customers" or
// "sqlselect"), that service's own parameters (the very ones the grid sent for the
// page), and the row's place in the whole result ("row", from 0). The row is read from
// the same data query that service runs, so it is the row the grid showed.
//
//   row view:  {"row":3,"rowCount":830,"fldNames":[..],"fldClasses":[..],"values":[..]}
//              a value is null for Null, {"bytes":n,"media":"image/bmp"} for a binary
//              value (n bytes as "col" will send them; "media" "" when it is no
//              picture), else its text
//   "col"=k:   column k's value itself: a picture inline (by its first bytes, the OLE
//              wrapper taken off), anything else as a download; never as a page
//
// Threads: one shared instance; Execute keeps no state and runs on any worker.
#pragma once

#include <string>

#include "services/Content.h"
#include "services/Paging.h"
#include "services/Params.h"

namespace appweb::services {

class TContentRowView : public TCustomContent {
 public:
  bool Execute(const THttpRequest& request, THttpReply& reply,
               SessionHandle& session) override;
  // A row of the ad-hoc select's result runs that select again: within the same bound.
  bool RunsAdhocStatements(const THttpRequest& request) const override;
};

// The data query's inputs of the service the request names in "source"; throws
// std::invalid_argument for another name.
TPageInputs RowViewInputs(const TQueryFields& fields);

// A column name made safe as a file name: letters, digits, "-" and "_" kept, anything
// else "_", at most 60 bytes; "value" when nothing is left.
std::string SafeFileName(std::string_view name);

}  // namespace appweb::services
