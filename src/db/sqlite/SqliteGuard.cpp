// The read-only guard and the time limit: see SqliteGuard.h. The engine-level
// read-only open and PRAGMA query_only already keep the file unchanged; the authorizer
// adds what they miss (a read-only open still accepts PRAGMA writable_schema, ATTACH
// of another file, transaction control, extension loading) and gives every refusal a
// clear message.
#include "db/sqlite/SqliteGuard.h"

#include <array>
#include <cstring>

#include "common/Text.h"
#include "db/Connection.h"
#include "db/DbError.h"

namespace appweb::db::sqlite {

namespace {

// PRAGMAs that only describe the schema. Their argument, when they take one, names a
// table or an index; none of them can change anything.
constexpr std::array<std::string_view, 10> kIntrospectionPragmas = {
    "table_info",       "table_xinfo",   "table_list",    "index_list",     "index_info",
    "index_xinfo",      "foreign_key_list", "collation_list", "function_list", "pragma_list"};

// Functions that are refused even though functions in general are allowed: loading
// code into the process, and registering a tokenizer by address (reachable in
// Debian's build, which enables the two-argument form).
constexpr std::array<std::string_view, 2> kRefusedFunctions = {"load_extension",
                                                               "fts3_tokenizer"};

template <std::size_t N>
bool InList(const std::array<std::string_view, N>& list, const char* name) {
  if (name == nullptr) return false;
  for (std::string_view entry : list) {
    if (common::EqualsNoCase(entry, name)) return true;
  }
  return false;
}

// What an action is called in a refusal message.
std::string_view ActionName(int action) {
  switch (action) {
    case SQLITE_INSERT: return "INSERT";
    case SQLITE_UPDATE: return "UPDATE";
    case SQLITE_DELETE: return "DELETE";
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TEMP_INDEX: return "CREATE INDEX";
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_TEMP_TABLE: return "CREATE TABLE";
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_TEMP_TRIGGER: return "CREATE TRIGGER";
    case SQLITE_CREATE_VIEW:
    case SQLITE_CREATE_TEMP_VIEW: return "CREATE VIEW";
    case SQLITE_CREATE_VTABLE: return "CREATE VIRTUAL TABLE";
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TEMP_INDEX: return "DROP INDEX";
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TEMP_TABLE: return "DROP TABLE";
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_TEMP_TRIGGER: return "DROP TRIGGER";
    case SQLITE_DROP_VIEW:
    case SQLITE_DROP_TEMP_VIEW: return "DROP VIEW";
    case SQLITE_DROP_VTABLE: return "DROP VIRTUAL TABLE";
    case SQLITE_ALTER_TABLE: return "ALTER TABLE";
    case SQLITE_TRANSACTION: return "transaction control";
    case SQLITE_SAVEPOINT: return "SAVEPOINT";
    case SQLITE_ATTACH: return "ATTACH (or VACUUM)";
    case SQLITE_DETACH: return "DETACH";
    case SQLITE_REINDEX: return "REINDEX";
    case SQLITE_ANALYZE: return "ANALYZE";
    case SQLITE_PRAGMA: return "PRAGMA";
    case SQLITE_FUNCTION: return "the function";
    default: return "the operation";
  }
}

int Authorize(void* user, int action, const char* arg1, const char* arg2, const char*,
              const char*) {
  switch (action) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_RECURSIVE: return SQLITE_OK;
    case SQLITE_FUNCTION:
      if (!InList(kRefusedFunctions, arg2)) {
        auto* allowed = static_cast<GuardState*>(user);
        if (allowed->volatileFunctions != nullptr && arg2 != nullptr) {
          for (const std::string& name : *allowed->volatileFunctions) {
            if (common::EqualsNoCase(name, arg2)) allowed->callsVolatile = true;
          }
        }
        return SQLITE_OK;
      }
      break;
    case SQLITE_PRAGMA:
      if (InList(kIntrospectionPragmas, arg1)) return SQLITE_OK;
      break;
    default: break;
  }
  auto* state = static_cast<GuardState*>(user);
  std::string what(ActionName(action));
  // The object the action is about: the table of a write, the PRAGMA's or the
  // function's name, the file of an ATTACH.
  const char* object = action == SQLITE_FUNCTION ? arg2 : arg1;
  if (object != nullptr && action != SQLITE_TRANSACTION && action != SQLITE_ATTACH) {
    what += action == SQLITE_FUNCTION || action == SQLITE_PRAGMA ? " " : " on ";
    what += object;
  }
  if (action == SQLITE_PRAGMA && arg2 != nullptr) {
    what += "=";
    what += arg2;
  }
  const bool schemaWrite = (action == SQLITE_INSERT || action == SQLITE_UPDATE ||
                            action == SQLITE_DELETE) &&
                           arg1 != nullptr && std::strncmp(arg1, "sqlite_", 7) == 0;
  // The engine itself refuses a user's UPDATE of the schema table before asking; what
  // asks is the setting up of a table-valued function (json_each, pragma_table_info).
  if (schemaWrite && action == SQLITE_UPDATE) what = "a table-valued function";
  if (state->refusal.empty() || (state->refusalIsSchemaWrite && !schemaWrite)) {
    state->refusal = std::move(what);
    state->refusalIsSchemaWrite = schemaWrite;
  }
  // DDL asks for its write to the schema table before its own action (CREATE TABLE,
  // DROP INDEX, ...); letting the compiler go on to that action names the refusal
  // plainly. Nothing runs while a statement is compiled, and a statement with any
  // refusal on record is never run (SqliteConnection::Prepare).
  return schemaWrite ? SQLITE_OK : SQLITE_DENY;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

}  // namespace

void InstallReadOnlyGuard(sqlite3* db, GuardState* state) {
  sqlite3_set_authorizer(db, &Authorize, state);
}

std::string RefusalMessage(const GuardState& state) {
  return "The statement was refused: " +
         (state.refusal.empty() ? std::string("it") : state.refusal) +
         " is not allowed. The database is read-only; only SELECT statements can be run.";
}

void CheckNothingAfter(std::string_view tail) {
  std::size_t i = 0;
  while (i < tail.size()) {
    const char c = tail[i];
    if (IsBlank(c) || c == ';') {
      ++i;
    } else if (c == '-' && i + 1 < tail.size() && tail[i + 1] == '-') {
      const std::size_t end = tail.find('\n', i);
      i = end == std::string_view::npos ? tail.size() : end + 1;
    } else if (c == '/' && i + 1 < tail.size() && tail[i + 1] == '*') {
      const std::size_t end = tail.find("*/", i + 2);
      i = end == std::string_view::npos ? tail.size() : end + 2;
    } else {
      throw DbError(
          "The SQL text holds more than one statement; only one statement can be run at a "
          "time.");
    }
  }
}

namespace {
thread_local TimeLimit* currentLimit = nullptr;
}  // namespace

TimeLimit::TimeLimit(sqlite3* db, const RunBounds& bounds,
                     std::chrono::steady_clock::duration spent)
    : db_(db),
      bounds_(bounds),
      deadline_(std::chrono::steady_clock::now() + std::chrono::milliseconds(bounds.limitMs) -
                spent),
      previous_(currentLimit) {
  // The handler runs every this many virtual machine instructions. Most instructions
  // are cheap, but one may copy a whole value (a sort record holding a 10 MB blob):
  // checking every 10,000 let such a query run minutes past its limit, every 100 stops
  // it within seconds, and reading the clock that often still costs nothing measurable
  // (a cross join of orders takes the same CPU time as with no handler at all).
  constexpr int kInstructionsPerCheck = 100;
  sqlite3_progress_handler(db_, kInstructionsPerCheck, &TimeLimit::OnProgress, this);
  currentLimit = this;
}

TimeLimit::~TimeLimit() {
  currentLimit = previous_;
  sqlite3_progress_handler(db_, 0, nullptr, nullptr);
}

TimeLimit* TimeLimit::Current() { return currentLimit; }

bool TimeLimit::ShouldStop() {
  if (bounds_.stopping != nullptr && bounds_.stopping->load(std::memory_order_relaxed)) {
    stopped_ = true;
  } else if (bounds_.interrupt != nullptr && bounds_.interrupt->Raised()) {
    cancelled_ = true;
  } else if (std::chrono::steady_clock::now() >= deadline_) {
    expired_ = true;
  } else {
    return false;
  }
  return true;
}

int TimeLimit::OnProgress(void* self) { return static_cast<TimeLimit*>(self)->ShouldStop() ? 1 : 0; }

void TimeLimit::ThrowIfStopped() const {
  if (stopped_) throw DbError(kQueryShuttingDown);
  if (cancelled_) throw DbError(kQueryCancelled);
  if (tempExceeded_) {
    throw DbError(TempSpaceMessage(bounds_.temp != nullptr ? bounds_.temp->limitBytes : 0));
  }
  if (expired_) {
    throw DbError("The query was stopped after its time limit of " +
                  std::to_string(bounds_.limitMs) + " ms.");
  }
}

}  // namespace appweb::db::sqlite
