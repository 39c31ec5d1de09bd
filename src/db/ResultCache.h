// The process-wide result cache: what is known about the result of a query text on
// the data as they are now, shared by every session, because every session reads the
// same database. A page of a big result then costs the page: its row count, the kinds
// of its values (which decide the class of a computed column) and, for small results,
// the rows themselves are taken from here instead of stepping the whole result again.
//
// Entries are keyed by the exact text and a data version: a number that changes
// whenever the database may have changed, for every session alike (a VersionSource
// asks the database file; see sqlite/VersionProbe.h). When it changes every entry is
// dropped. Memory is bounded by a budget; the least recently used entries go first,
// and an entry larger than the whole budget is never kept. A service's kept replies
// (one per page asked) have a share of their own, a sixteenth of the budget, so that
// sessions walking through every page of a big result hold that share at most and
// never push out the counts and keys that make each page cheap. Only what a statement gave
// in full is stored: one that failed or was stopped stores nothing, and the callers
// never store a text that reads anything not deterministic (Now, Rnd, random(), ...).
//
// Threads: every member may be called from any thread at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace appweb::db {

// 0 means "unknown": nothing is found or stored under it.
using DataVersion = std::uint64_t;

// Tells the data version of one database. Called for every query, so it must be cheap
// (a few microseconds); safe from any thread.
class VersionSource {
 public:
  virtual ~VersionSource() = default;
  virtual DataVersion Current() = 0;
  // The same without waiting for anything slow (such as the import of a changed Access
  // file, which Current does first): 0 when the version cannot be told at once.
  virtual DataVersion CurrentIfQuick() { return Current(); }
};

// Makes the ordered keys of a result (ResultFacts::keys) in the background and stores
// them into the cache it belongs to. Want returns at once; safe from any thread.
class KeyMaker {
 public:
  virtual ~KeyMaker() = default;
  virtual void Want(std::string sql, DataVersion version) = 0;
};

// What is known about one result.
struct ResultFacts {
  std::int64_t rowCount = 0;              // rows of the whole result
  std::vector<std::uint8_t> valueKinds;   // per column, the kinds of values seen (backend's bits)
  std::optional<std::int64_t> scalar;     // a one-row, one-column integer result: its value
  // The whole result in the backend's own form, when it is small (for a service's
  // page, the reply's text); empty otherwise.
  std::string rows;
  // The result's rows by their keys, in the result's order: keyWidth numbers a row
  // (one per table of a join); empty when not known.
  std::vector<std::int64_t> keys;
  int keyWidth = 0;

  std::size_t Bytes() const;
};

class ResultCache {
 public:
  // budgetBytes: the most the entries may hold; 0 keeps nothing (the cache is off).
  ResultCache(std::size_t budgetBytes, std::unique_ptr<VersionSource> versions);
  ResultCache(const ResultCache&) = delete;
  ResultCache& operator=(const ResultCache&) = delete;

  // The data version now; drops every entry when it has changed. 0 when the database
  // cannot be asked (a missing file, say) or the cache is off.
  DataVersion Version();
  // The same, from VersionSource::CurrentIfQuick: for callers on a thread that must not
  // wait, which take 0 as "go the slow way".
  DataVersion VersionIfQuick();

  // What is known about `key`'s result at `version`, or null. Marks it recently used.
  std::shared_ptr<const ResultFacts> Find(std::string_view key, DataVersion version);
  // Keeps facts learnt at `version` (the version asked before the statement ran), unless
  // the version is no longer the current one or the facts are larger than the budget.
  void Store(std::string_view key, DataVersion version, ResultFacts facts);
  // The same for a service's reply (facts.rows holding its text): kept within the
  // replies' share, its least recently used replies out first.
  void StoreReply(std::string_view key, DataVersion version, ResultFacts facts);
  // Adds the ordered keys to an entry already kept, within the budget.
  void StoreKeys(std::string_view key, DataVersion version, std::vector<std::int64_t> keys,
                 int keyWidth);

  // Asks for the ordered keys of `sql`'s result to be made in the background, when a
  // KeyMaker is attached; nothing otherwise.
  void WantKeys(std::string sql, DataVersion version);
  // Attaches the maker; called once, before the cache is shared.
  void AttachKeyMaker(std::unique_ptr<KeyMaker> maker) { keyMaker_ = std::move(maker); }

  // For callers that want a count without running it, such as a schema panel's lazy
  // row counts: the value of countSql's one-row integer result on the data as they are
  // now, when some session has already asked it; nullopt otherwise.
  std::optional<std::int64_t> LookupCount(std::string_view countSql);

  // The key a query text is kept under (so that texts of other kinds, such as the
  // backend's own probes, never meet a user's text).
  static std::string QueryKey(std::string_view sql);

  std::size_t BytesHeld() const;
  std::size_t BudgetBytes() const { return budgetBytes_; }
  std::size_t ReplyBudgetBytes() const { return budgetBytes_ / kReplyShare; }
  std::size_t ReplyBytesHeld() const;
  std::size_t EntryCount() const;

 private:
  static constexpr std::size_t kReplyShare = 16;
  struct Entry {
    std::string key;
    std::shared_ptr<const ResultFacts> facts;
    std::size_t bytes;
    bool reply;  // in replies_, else in lru_
  };
  // The version the source told (0: unknown); drops every entry when it has moved on.
  DataVersion Advance(DataVersion now);
  void DropAll();       // mutex_ held
  void EvictToBudget(); // mutex_ held
  void StoreAs(std::string_view key, DataVersion version, ResultFacts facts, bool reply);
  void Insert(std::string_view key, std::shared_ptr<const ResultFacts> facts,
              bool reply);  // mutex_ held
  void Remove(std::list<Entry>::iterator it);  // mutex_ held

  const std::size_t budgetBytes_;
  std::unique_ptr<VersionSource> versions_;  // itself safe from any thread

  mutable std::mutex mutex_;
  DataVersion version_ = 0;       // guarded by mutex_: the version the entries belong to
  std::list<Entry> lru_;          // guarded by mutex_: most recently used first
  std::list<Entry> replies_;      // guarded by mutex_: the kept replies, the same way
  std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;  // guarded by mutex_
  std::size_t bytes_ = 0;         // guarded by mutex_: what the entries hold
  std::size_t replyBytes_ = 0;    // guarded by mutex_: what the replies among them hold
  // Last, so that it stops (and stops using the cache) before anything else goes.
  std::unique_ptr<KeyMaker> keyMaker_;
};

}  // namespace appweb::db
