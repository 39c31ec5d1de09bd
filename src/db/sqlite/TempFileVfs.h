// The file layer under every connection: SQLite's own Unix files, with its temporary
// files (sorts, grouping, DISTINCT, materialized views spilled to disk) counted and
// watched. A write that would take the connection's temporary disk past its limit
// fails, and so does every read and write once the thread's running statement must
// stop (time limit, interrupt, shutdown): a statement busy inside a sort, where the
// progress handler is not called, stops within a read of its time limit.
//
// Threads: registered once per process before the first connection opens; each file
// is used by the thread running its connection's statement.
#pragma once

namespace appweb::db::sqlite {

// The name to open connections with (sqlite3_open_v2's zVfs). Registers the layer on
// the first call; safe to call from any thread.
const char* TempFileVfsName();

}  // namespace appweb::db::sqlite
