// The aggregates of Jet that SQLite lacks: First and Last (the value of a group's first
// or last row, Null included) and StDev, StDevP, Var, VarP (over the non-Null values).
#include <cmath>

#include "db/DbError.h"
#include "db/JetRuntime.h"

namespace appweb::db::jet {
namespace {

using Args = sqlite3_value**;

// First and Last: the value of the group's first or last row, Null included.
struct Kept {
  sqlite3_value* value;
  bool seen;
};

template <bool Last>
void KeepStep(sqlite3_context* ctx, int, Args argv) {
  auto* k = static_cast<Kept*>(sqlite3_aggregate_context(ctx, sizeof(Kept)));
  if (!k) return sqlite3_result_error_nomem(ctx);
  if (k->seen && !Last) return;
  sqlite3_value_free(k->value);
  k->value = sqlite3_value_dup(argv[0]);
  k->seen = true;
}

void KeepFinal(sqlite3_context* ctx) {
  auto* k = static_cast<Kept*>(sqlite3_aggregate_context(ctx, 0));
  if (!k || !k->value) return sqlite3_result_null(ctx);
  sqlite3_result_value(ctx, k->value);
  sqlite3_value_free(k->value);
  k->value = nullptr;
}

// StDev, StDevP, Var, VarP over the non-Null values (Welford's running sums).
struct Spread {
  long long n;
  double mean, m2;
};

void SpreadStep(sqlite3_context* ctx, int, Args argv) {
  auto* s = static_cast<Spread*>(sqlite3_aggregate_context(ctx, sizeof(Spread)));
  if (!s) return sqlite3_result_error_nomem(ctx);
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
  const auto x = NumberOf(argv[0]);
  if (!x) return TypeMismatch(ctx, "an aggregate");
  ++s->n;
  const double delta = *x - s->mean;
  s->mean += delta / static_cast<double>(s->n);
  s->m2 += delta * (*x - s->mean);
}

template <bool Population, bool Root>
void SpreadFinal(sqlite3_context* ctx) {
  auto* s = static_cast<Spread*>(sqlite3_aggregate_context(ctx, 0));
  const long long n = s ? s->n : 0;
  if (n < (Population ? 1 : 2)) return sqlite3_result_null(ctx);
  const double var = s->m2 / static_cast<double>(Population ? n : n - 1);
  sqlite3_result_double(ctx, Root ? std::sqrt(var) : var);
}

void RegisterAggregate(sqlite3* db, const char* name, void (*step)(sqlite3_context*, int, Args),
                       void (*final)(sqlite3_context*)) {
  CheckRegistered(db,
                  sqlite3_create_function_v2(db, name, 1, SQLITE_UTF8 | SQLITE_INNOCUOUS, nullptr, nullptr, step,
                                             final, nullptr),
                  name);
}

}  // namespace

void RegisterAggregates(sqlite3* db) {
  RegisterAggregate(db, "jet_first", KeepStep<false>, KeepFinal);
  RegisterAggregate(db, "jet_last", KeepStep<true>, KeepFinal);
  RegisterAggregate(db, "jet_stdev", SpreadStep, SpreadFinal<false, true>);
  RegisterAggregate(db, "jet_stdevp", SpreadStep, SpreadFinal<true, true>);
  RegisterAggregate(db, "jet_var", SpreadStep, SpreadFinal<false, false>);
  RegisterAggregate(db, "jet_varp", SpreadStep, SpreadFinal<true, false>);
}

}  // namespace appweb::db::jet
