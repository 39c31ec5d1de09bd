// The file layer under every connection: SQLite's own Unix files for the database,
// and temporary files (sorts, grouping, DISTINCT, materialized views spilled to disk)
// of our own, counted and watched. A write that would take the connection's temporary
// disk past its limit fails, and so does every read and write once the thread's
// running statement must stop (time limit, interrupt, shutdown): a statement busy
// inside a sort, where the progress handler is not called, stops within a read of its
// time limit, and the pages of its large temporary files are given back off its thread.
//
// Threads: registered once per process before the first connection opens; each file
// is used by the thread running its connection's statement (a large one is closed by a
// short-lived thread of its own).
#pragma once

namespace appweb::db::sqlite {

// The name to open connections with (sqlite3_open_v2's zVfs). Registers the layer on
// the first call; safe to call from any thread.
const char* TempFileVfsName();

}  // namespace appweb::db::sqlite
