// The process-wide result cache: see ResultCache.h.
#include "db/ResultCache.h"

#include <iterator>
#include <utility>

namespace appweb::db {

namespace {
// What an entry costs beyond its texts and vectors: the list node, the index slot, the
// shared block and the facts object, roughly.
constexpr std::size_t kEntryOverheadBytes = 256;
}  // namespace

// Counts capacities, not sizes, so reserved but unused space is charged too. The bytes of
// valueKinds and rows count one each, and each key eight: a keys capacity of 10 adds 80.
std::size_t ResultFacts::Bytes() const {
  return sizeof(ResultFacts) + valueKinds.capacity() + rows.capacity() +
         keys.capacity() * sizeof(std::int64_t);
}

ResultCache::ResultCache(std::size_t budgetBytes, std::unique_ptr<VersionSource> versions)
    : budgetBytes_(budgetBytes), versions_(std::move(versions)) {}

std::string ResultCache::QueryKey(std::string_view sql) {
  std::string key = "Q";
  key += sql;
  return key;
}

DataVersion ResultCache::Version() {
  // An off cache or one without a source skips asking the source and answers 0, which makes every
  // Find and Store do nothing.
  if (budgetBytes_ == 0 || !versions_) return 0;
  return Advance(versions_->Current());
}

DataVersion ResultCache::VersionIfQuick() {
  if (budgetBytes_ == 0 || !versions_) return 0;
  return Advance(versions_->CurrentIfQuick());
}

DataVersion ResultCache::Advance(DataVersion now) {
  // An unknown version leaves the entries and version_ untouched.
  if (now == 0) return 0;
  std::lock_guard lock(mutex_);
  // Versions only grow; a caller that asked a moment before another may hold an older
  // one, which then finds nothing and stores nothing.
  if (now > version_) {
    // A newer version empties the cache before it is recorded. An older one is handed back as is,
    // and since it differs from version_, Find and Store under it do nothing.
    DropAll();
    version_ = now;
  }
  return now;
}

std::shared_ptr<const ResultFacts> ResultCache::Find(std::string_view key, DataVersion version) {
  if (version == 0) return nullptr;
  std::lock_guard lock(mutex_);
  if (version != version_) return nullptr;
  const auto it = index_.find(key);
  if (it == index_.end()) return nullptr;
  std::list<Entry>& list = it->second->reply ? replies_ : lru_;
  // splice moves the node within its own list without invalidating it, so the iterator held in
  // index_ stays valid.
  list.splice(list.begin(), list, it->second);
  return it->second->facts;
}

void ResultCache::Store(std::string_view key, DataVersion version, ResultFacts facts) {
  StoreAs(key, version, std::move(facts), false);
}

void ResultCache::StoreReply(std::string_view key, DataVersion version, ResultFacts facts) {
  StoreAs(key, version, std::move(facts), true);
}

void ResultCache::StoreAs(std::string_view key, DataVersion version, ResultFacts facts,
                          bool reply) {
  if (version == 0) return;
  // The facts are moved into shared storage before the lock is taken, so the copy is not made
  // under mutex_.
  auto shared = std::make_shared<const ResultFacts>(std::move(facts));
  std::lock_guard lock(mutex_);
  if (version != version_) return;
  Insert(key, std::move(shared), reply);
}

void ResultCache::StoreKeys(std::string_view key, DataVersion version,
                            std::vector<std::int64_t> keys, int keyWidth) {
  if (version == 0) return;
  std::lock_guard lock(mutex_);
  if (version != version_) return;
  const auto it = index_.find(key);
  if (it == index_.end()) return;
  // The kept facts are const and may be held by readers from Find, so a copy gets the keys. Insert
  // then replaces the old entry with it.
  auto facts = std::make_shared<ResultFacts>(*it->second->facts);
  facts->keys = std::move(keys);
  facts->keyWidth = keyWidth;
  const bool reply = it->second->reply;
  Insert(key, std::move(facts), reply);
}

void ResultCache::Insert(std::string_view key, std::shared_ptr<const ResultFacts> facts,
                         bool reply) {
  // For example, facts of 1000 bytes under a 50-character key cost 1000 + 100 + 256 = 1356.
  const std::size_t bytes = facts->Bytes() + 2 * key.size() + kEntryOverheadBytes;
  // The old entry goes first, because emplace would not replace an existing key. It goes even when
  // the new one turns out too large to keep.
  if (const auto it = index_.find(key); it != index_.end()) Remove(it->second);
  // With a budget of 16 MiB, a reply may be at most 1 MiB, its sixteenth share.
  if (bytes > (reply ? ReplyBudgetBytes() : budgetBytes_)) return;
  std::list<Entry>& list = reply ? replies_ : lru_;
  list.push_front(Entry{std::string(key), std::move(facts), bytes, reply});
  // The index key views the string inside the list node, which keeps its address while the node
  // lives.
  index_.emplace(list.front().key, list.begin());
  bytes_ += bytes;
  if (reply) replyBytes_ += bytes;
  while (replyBytes_ > ReplyBudgetBytes() && !replies_.empty()) Remove(std::prev(replies_.end()));
  EvictToBudget();
}

// The index entry is erased before the node whose key string it views.
void ResultCache::Remove(std::list<Entry>::iterator it) {
  bytes_ -= it->bytes;
  if (it->reply) replyBytes_ -= it->bytes;
  index_.erase(it->key);
  (it->reply ? replies_ : lru_).erase(it);
}

void ResultCache::WantKeys(std::string sql, DataVersion version) {
  if (keyMaker_ && version != 0) keyMaker_->Want(std::move(sql), version);
}

std::optional<std::int64_t> ResultCache::LookupCount(std::string_view countSql) {
  // Version may drop every entry when the data have moved on.
  const DataVersion version = Version();
  const std::shared_ptr<const ResultFacts> facts = Find(QueryKey(countSql), version);
  if (!facts) return std::nullopt;
  return facts->scalar;
}

void ResultCache::EvictToBudget() {
  // Replies first: each is one page, cheap to make again from the facts that stay.
  while (bytes_ > budgetBytes_ && !replies_.empty()) Remove(std::prev(replies_.end()));
  while (bytes_ > budgetBytes_ && !lru_.empty()) Remove(std::prev(lru_.end()));
}

void ResultCache::DropAll() {
  // The index is cleared before the lists, since its keys view strings held in their nodes.
  index_.clear();
  lru_.clear();
  replies_.clear();
  bytes_ = 0;
  replyBytes_ = 0;
}

std::size_t ResultCache::BytesHeld() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

std::size_t ResultCache::EntryCount() const {
  std::lock_guard lock(mutex_);
  return lru_.size() + replies_.size();
}

std::size_t ResultCache::ReplyBytesHeld() const {
  std::lock_guard lock(mutex_);
  return replyBytes_;
}

}  // namespace appweb::db
