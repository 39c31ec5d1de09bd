// The server query and its cursor: see PgQuery.h.
#include "db/postgres/PgQuery.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

#include "db/CursorFields.h"
#include "db/DbError.h"
#include "db/JetDialect.h"
#include "db/JetPage.h"
#include "db/JetParser.h"
#include "common/Text.h"
#include "db/postgres/PgConnection.h"
#include "db/postgres/PgError.h"
#include "db/sqlite/ValueText.h"

namespace appweb::db::postgres {

namespace {

constexpr const char* kCursor = "appweb_cursor";
// The cursor of a page read ahead beside a count, in the same transaction.
constexpr const char* kAheadCursor = "appweb_page";
// Rows fetched in one round trip, at the most: libpq holds a whole batch in memory.
constexpr std::int64_t kBatchRows = 1000;
// Rows kept at a time when a read falls outside the window, at the least.
constexpr std::int64_t kMinRowsPerLoad = 64;
constexpr std::int64_t kAll = std::numeric_limits<std::int64_t>::max();

std::int64_t CmdTuples(const PGresult* r) {
  const char* n = PQcmdTuples(const_cast<PGresult*>(r));
  return n != nullptr && *n != '\0' ? std::strtoll(n, nullptr, 10) : 0;
}

int HexValue(char c) { return common::HexDigitValue(c); }

// bytea in the hex form ("\x0a1b...") as its bytes; any other text as it is.
void AppendByteaValue(std::string& out, std::string_view text) {
  if (text.size() < 2 || text[0] != '\\' || text[1] != 'x') {
    out.append(text);
    return;
  }
  for (std::size_t i = 2; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<char>((HexValue(text[i]) << 4) | HexValue(text[i + 1])));
  }
}

}  // namespace

PgQuery::PgQuery(PgConnection& connection, std::string sql)
    : connection_(&connection), sql_(std::move(sql)) {}

PgQuery::~PgQuery() = default;

void PgQuery::SetWindow(std::int64_t first, std::int64_t count) {
  hasWindow_ = true;
  windowFirst_ = std::max<std::int64_t>(first, 0);
  windowCount_ = std::max<std::int64_t>(count, 0);
}

void PgQuery::SetCounted(std::string countSql, std::int64_t total) {
  counted_ = true;
  countSql_ = std::move(countSql);
  total_ = total;
}

void PgQuery::SetNextPage(std::string dataSql, std::int64_t first, std::int64_t count) {
  hasNext_ = true;
  nextSql_ = std::move(dataSql);
  nextFirst_ = std::max<std::int64_t>(first, 0);
  nextCount_ = std::max<std::int64_t>(count, 0);
}

void PgQuery::Open() {
  if (active_) return;
  try {
    if (!OpenAhead()) {
      const std::int64_t from = hasWindow_ ? windowFirst_ : 0;
      const std::int64_t count = hasWindow_ ? windowCount_ : kAll;
      const std::int64_t seen = Run(from, count, true);
      recordCount_ = countKnown_ ? total_ : seen;
    }
  } catch (...) {
    Close();
    throw;
  }
  active_ = true;
  position_ = 0;
}

void PgQuery::Close() {
  active_ = false;
  // An export stopped while its next batch was on its way: the connection is busy with
  // it, so it is closed rather than waited for.
  if (forward_ && forward_->pending) forward_->lease.MarkBroken();
  forward_.reset();
  std::vector<PgField>().swap(fields_);
  ReleaseRows();
  recordCount_ = 0;
  position_ = 0;
}

void PgQuery::ReleaseRows() const {
  std::vector<Cell>().swap(cells_);
  std::string().swap(bytes_);
  keptFirst_ = 0;
  keptCount_ = 0;
}

void PgQuery::Prepare(std::shared_ptr<const ServerCatalog> catalog) const {
  if (preparedFor_ == catalog) return;
  preparedFor_.reset();
  translation_ = TranslateJetForServer(sql_, catalog->Names(), catalog.get(), &labels_);
  const PagePlan plan = PlanServerPage(counted_ ? std::string_view(countSql_) : std::string_view(),
                                       sql_, catalog->Names(), catalog.get());
  sameRows_ = plan.sameRows;
  // Each table's primary key after the order makes it total: no two rows tie, so every
  // plan of the server (a top-N sort for a window, a full sort for the whole result)
  // gives the same rows in the same order. A table without one (a view, say) leaves
  // the order as written, and its windows are stepped to on the whole result.
  std::vector<std::string> keys;
  bool total = !plan.keySources.empty();
  for (const PagePlan::KeySource& source : plan.keySources) {
    const std::vector<std::string>* key =
        source.schema.empty() ? catalog->PrimaryKey(source.table) : nullptr;
    if (key == nullptr) {
      total = false;
      break;
    }
    for (const std::string& column : *key) keys.push_back(source.qualifier + "." + jet::QuoteName(column));
  }
  ordered_ = total ? PlannedSql(plan, keys) : std::string();
  preparedFor_ = std::move(catalog);
}

PgQuery::RunSteps PgQuery::Steps(const std::string& cursor, std::int64_t from, std::int64_t count,
                                 bool countAll) const {
  RunSteps steps;
  // At least one row is fetched, for the columns' descriptions.
  steps.firstBatch = std::max<std::int64_t>(1, std::min(count, kBatchRows));
  const std::string& text = ordered_.empty() ? translation_.sql : ordered_;
  std::string declare = "DECLARE " + cursor + " NO SCROLL CURSOR FOR " + text;
  if (!countAll && !ordered_.empty() && count != kAll) {
    // The rows after the window are not counted and the order is total: the window is
    // the statement's own, and the server reads no more than it.
    declare += " LIMIT " + std::to_string(count) + " OFFSET " + std::to_string(from);
    steps.sql.push_back(std::move(declare));
  } else {
    steps.sql.push_back(std::move(declare));
    if (from > 0) {
      steps.moved = true;
      steps.moveAt = steps.sql.size();
      steps.sql.push_back("MOVE FORWARD " + std::to_string(from) + " IN " + cursor);
    }
  }
  steps.fetchAt = steps.sql.size();
  steps.sql.push_back("FETCH FORWARD " + std::to_string(steps.firstBatch) + " FROM " + cursor);
  if (countAll && count <= kBatchRows) {
    steps.restCounted = true;
    steps.restAt = steps.sql.size();
    steps.sql.push_back("MOVE FORWARD ALL IN " + cursor);
  }
  return steps;
}

std::int64_t PgQuery::Absorb(const std::vector<ResultPtr>& results, std::size_t base,
                             const RunSteps& steps, std::int64_t from, std::int64_t count,
                             bool* atEnd) const {
  ReleaseRows();
  keptFirst_ = from;
  std::int64_t seen = 0;
  *atEnd = false;
  if (steps.moved) {
    seen = CmdTuples(results.at(base + steps.moveAt).get());
    *atEnd = seen < from;
  }
  const PGresult* rows = results.at(base + steps.fetchAt).get();
  if (fields_.empty()) MakeFields(rows);
  const int n = PQntuples(rows);
  const int keep = static_cast<int>(std::min<std::int64_t>(n, count));
  for (int row = 0; row < keep; ++row) KeepRow(rows, row);
  keptCount_ = keep;
  seen += n;
  if (n < steps.firstBatch) *atEnd = true;
  if (steps.restCounted) seen += CmdTuples(results.at(base + steps.restAt).get());
  return seen;
}

std::unique_ptr<PgQuery::Ahead> PgQuery::PlanAhead(
    const std::shared_ptr<const ServerCatalog>& catalog) const {
  if (!hasNext_ || nextCount_ > kBatchRows) return nullptr;
  PgQuery page(*connection_, nextSql_);
  page.SetWindow(nextFirst_, nextCount_);
  page.SetCounted(sql_, 0);
  try {
    page.Prepare(catalog);
  } catch (const DbError&) {
    return nullptr;  // the page's query reports it when it runs
  }
  auto ahead = std::make_unique<Ahead>();
  ahead->sql = nextSql_;
  ahead->countSql = sql_;
  ahead->first = nextFirst_;
  ahead->count = nextCount_;
  ahead->catalog = catalog;
  ahead->countAll = !page.sameRows_;
  ahead->steps = page.Steps(kAheadCursor, nextFirst_, nextCount_, ahead->countAll);
  ahead->translation = std::move(page.translation_);
  ahead->labels = std::move(page.labels_);
  ahead->ordered = std::move(page.ordered_);
  ahead->sameRows = page.sameRows_;
  return ahead;
}

bool PgQuery::OpenAhead() {
  // Whatever was read ahead is for the query opened next, this one or none.
  const std::unique_ptr<Ahead> ahead = connection_->TakeAhead();
  if (!ahead || !hasWindow_ || ahead->sql != sql_ || ahead->first != windowFirst_ ||
      ahead->count != windowCount_ || Clock::now() > ahead->until) {
    return false;
  }
  // Its count was taken from the count query before this one: the same text only.
  if (!ahead->countAll && (!counted_ || ahead->countSql != countSql_)) return false;
  if (!ahead->failure.empty()) throw PgError(ahead->failure, ahead->broken);
  translation_ = std::move(ahead->translation);
  labels_ = std::move(ahead->labels);
  ordered_ = std::move(ahead->ordered);
  sameRows_ = ahead->sameRows;
  preparedFor_ = ahead->catalog;
  fields_.clear();
  bool atEnd = false;
  const std::int64_t seen = Absorb(ahead->results, 0, ahead->steps, ahead->first, ahead->count, &atEnd);
  SettleClasses();
  countKnown_ = !ahead->countAll;
  recordCount_ = countKnown_ ? total_ : seen;
  return true;
}

std::int64_t PgQuery::Run(std::int64_t from, std::int64_t count, bool countAll) const {
  const ExecLimits limits = connection_->LimitsFromNow();
  PgPool& pool = connection_->Pool();
  const std::string cursor = kCursor;
  // The whole result asked for: one round trip when it fits the first batch, which is
  // mostly so (a count); when it does not, the query runs again in batches.
  bool speculate = count == kAll;
  bool aheadDone = false;
  bool fresh = false;
  for (int attempt = 0;; ++attempt) {
    PgPool::Lease lease = connection_->Borrow(fresh);
    // The catalog is there once a connection has been made.
    const std::shared_ptr<const ServerCatalog> catalog = pool.Catalog();
    Prepare(catalog);
    bool counting = countAll;
    if (countAll) {
      // The count query just counted this query's rows when the plan proves it has the
      // same: the rows after the window need not be stepped through again.
      countKnown_ = counted_ && hasWindow_ && sameRows_;
      counting = !countKnown_;
    }
    const RunSteps mine = Steps(cursor, from, count, counting);
    // A window that fits one batch takes one round trip: the transaction, the cursor,
    // the rows before the window skipped, the window fetched, the rest counted (and
    // the page that follows a count, read ahead), the end and the reset, each
    // statement alone by the extended protocol in one pipeline.
    const bool oneTrip = count <= kBatchRows || speculate;
    std::vector<std::string> steps = connection_->BeginStatements();
    const std::size_t base = steps.size();
    steps.insert(steps.end(), mine.sql.begin(), mine.sql.end());
    std::unique_ptr<Ahead> ahead;
    std::size_t aheadAt = 0;
    if (oneTrip && !aheadDone) ahead = PlanAhead(catalog);
    if (ahead) {
      aheadAt = steps.size();
      steps.insert(steps.end(), ahead->steps.sql.begin(), ahead->steps.sql.end());
    }
    if (oneTrip) steps.insert(steps.end(), {"COMMIT", kResetState});
    std::vector<ResultPtr> results;
    std::size_t failedAt = 0;
    bool aheadFailed = false;
    try {
      ExecPipeline(lease.Get(), steps, limits, results, failedAt);
    } catch (const PgError& e) {
      if (ahead && failedAt >= aheadAt && failedAt < aheadAt + ahead->steps.sql.size()) {
        // The page failed after the count was read: its query reports it when opened.
        // The transaction did not end; giving the connection back ends it.
        ahead->failure = e.what();
        ahead->broken = e.Broken();
        aheadFailed = true;
        if (e.Broken()) {
          lease.MarkBroken();
          connection_->SetConnected(false);
        }
      } else {
        if (!e.Broken()) throw;
        lease.MarkBroken();
        // A connection that died idle in the pool (the server restarted, say) fails at
        // its first use: the query only reads, so it runs once more on a new
        // connection, within the same deadline.
        if (lease.Reused() && attempt == 0 && std::string_view(e.what()) == kServerLost) {
          fresh = true;
          continue;
        }
        connection_->SetConnected(false);
        throw;
      }
    }
    try {
      bool atEnd = false;
      std::int64_t seen = Absorb(results, base, mine, from, count, &atEnd);
      if (oneTrip) {
        if (ahead) {
          aheadDone = true;
          if (!aheadFailed) {
            for (std::size_t i = 0; i < ahead->steps.sql.size(); ++i) {
              ahead->results.push_back(std::move(results.at(aheadAt + i)));
            }
          }
          ahead->until = limits.deadline;
          connection_->KeepAhead(std::move(ahead));
        }
        if (!aheadFailed) lease.MarkClean();
        if (speculate && !atEnd) {
          // More rows than a batch: the cursor ended with the transaction.
          speculate = false;
          fresh = false;
          continue;
        }
        SettleClasses();
        return seen;
      }
      // A larger window: its further batches, then the rest and the end.
      PGconn* conn = lease.Get();
      while (!atEnd && keptCount_ < count) {
        const std::int64_t batch = std::min(count - keptCount_, kBatchRows);
        const auto more = Exec(conn, "FETCH FORWARD " + std::to_string(batch) + " FROM " + cursor,
                               Protocol::Simple, limits);
        const PGresult* next = more.back().get();
        const int got = PQntuples(next);
        for (int row = 0; row < got; ++row) KeepRow(next, row);
        seen += got;
        keptCount_ += got;
        if (got < batch) atEnd = true;
      }
      std::vector<std::string> finish;
      const bool countRest = !atEnd && counting;
      if (countRest) finish.push_back("MOVE FORWARD ALL IN " + cursor);
      finish.insert(finish.end(), {"COMMIT", kResetState});
      const auto done = ExecPipeline(conn, finish, limits);
      if (countRest) seen += CmdTuples(done.front().get());
      lease.MarkClean();
      SettleClasses();
      return seen;
    } catch (const PgError& e) {
      if (e.Broken()) {
        lease.MarkBroken();
        connection_->SetConnected(false);
      }
      throw;
    }
  }
}

// Field names: the column's own name, as the query wrote it for a name the dialect
// layer had to fold; then as UniqueFieldName gives them.
void PgQuery::MakeFields(const PGresult* r) const {
  const int count = PQnfields(r);
  const auto catalog = connection_->Pool().Catalog();
  const std::uint32_t citext = catalog ? catalog->Names().citextOid : 0;
  std::vector<PgField> fields;
  fields.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    std::string name = PQfname(r, i) != nullptr ? PQfname(r, i) : "";
    for (const auto& [emitted, written] : labels_) {
      if (name == emitted) {
        name = written;
        break;
      }
    }
    if (name == "?column?") name.clear();  // the server's name for an unnamed column
    name = UniqueFieldName(std::move(name), i, fields);
    const bool computed = PQftable(r, i) == InvalidOid;
    PgColumnType type = ColumnTypeOf(PQftype(r, i), PQfmod(r, i), computed, citext);
    // A computed column takes the class of the type Jet gives its expression, as on the
    // embedded database; where the rule table knows none, the server's type or the
    // values decide.
    FieldClass inferred{};
    const AccessType access = translation_.TypeOf(i, count);
    if (computed && !type.bytes && FieldClassOf(access, inferred)) {
      type.fieldClass = inferred;
      type.single = access == AccessType::Single;
      type.fromValues = false;
    }
    fields.emplace_back(*this, i, std::move(name), type);
  }
  fields_ = std::move(fields);
}

void PgQuery::KeepRow(const PGresult* r, int row) const {
  const int columns = static_cast<int>(fields_.size());
  std::size_t rowBytes = 0;
  for (int i = 0; i < columns; ++i) rowBytes += static_cast<std::size_t>(PQgetlength(r, row, i));
  if (bytes_.size() + rowBytes > connection_->MaxPageBytes()) {
    throw PgError(PageTooLargeMessage(connection_->MaxPageBytes()), false);
  }
  for (int i = 0; i < columns; ++i) {
    Cell cell;
    cell.null = PQgetisnull(r, row, i) != 0;
    if (!cell.null) {
      const std::string_view text(PQgetvalue(r, row, i), static_cast<std::size_t>(PQgetlength(r, row, i)));
      cell.offset = bytes_.size();
      if (fields_[static_cast<std::size_t>(i)].Type().bytes) {
        AppendByteaValue(bytes_, text);
      } else {
        bytes_.append(text);
      }
      cell.length = static_cast<std::uint32_t>(bytes_.size() - cell.offset);
    }
    cells_.push_back(cell);
  }
}

// Computed integer and numeric columns take their class from the values kept, as the
// embedded database's computed columns do: whole numbers within 32 bits an Integer,
// beyond that a Largeint, any fraction a Float.
void PgQuery::SettleClasses() const {
  const std::size_t columns = fields_.size();
  for (std::size_t i = 0; i < columns; ++i) {
    PgField& field = fields_[i];
    if (!field.Type().fromValues) continue;
    bool large = false, fraction = false;
    for (std::size_t at = i; at < cells_.size(); at += columns) {
      const Cell& cell = cells_[at];
      if (cell.null) continue;
      const std::string_view text(bytes_.data() + cell.offset, cell.length);
      if (const auto whole = sqlite::ParseInteger(text)) {
        large = large || *whole < std::numeric_limits<std::int32_t>::min() ||
                *whole > std::numeric_limits<std::int32_t>::max();
      } else if (const auto number = sqlite::ParseDouble(text)) {
        if (*number != static_cast<double>(static_cast<std::int64_t>(*number))) {
          fraction = true;
        } else {
          large = large || *number < std::numeric_limits<std::int32_t>::min() ||
                  *number > std::numeric_limits<std::int32_t>::max();
        }
      }
    }
    field.SetClass(fraction ? FieldClass::Float : large ? FieldClass::Largeint : FieldClass::Integer);
  }
}

const Field& PgQuery::Fields(int index) const { return FieldAt(fields_, index); }

const Field& PgQuery::FieldByName(std::string_view name) const { return FieldNamed(fields_, name); }

void PgQuery::MoveBy(std::int64_t n) {
  if (active_) position_ = MovedForward(position_, n, recordCount_);
}

std::optional<std::string_view> PgQuery::CurrentValue(int index) const {
  if (!active_) throw DbError("The query is not open.");
  if (recordCount_ == 0) return std::nullopt;
  const std::int64_t row = std::min(position_, recordCount_ - 1);
  if (row < keptFirst_ || row >= keptFirst_ + keptCount_) {
    // Outside the kept rows: the query runs again for the rows from here on. The
    // classes and names stay those of the first run.
    std::vector<PgField> fields = std::move(fields_);
    fields_.clear();
    try {
      Run(row, std::max(windowCount_, kMinRowsPerLoad), false);
    } catch (...) {
      fields_ = std::move(fields);
      ReleaseRows();
      throw;
    }
    fields_ = std::move(fields);
    if (row >= keptFirst_ + keptCount_) return std::nullopt;
  }
  const std::size_t at =
      static_cast<std::size_t>(row - keptFirst_) * fields_.size() + static_cast<std::size_t>(index);
  const Cell& cell = cells_[at];
  if (cell.null) return std::nullopt;
  return std::string_view(bytes_.data() + cell.offset, cell.length);
}

}  // namespace appweb::db::postgres
