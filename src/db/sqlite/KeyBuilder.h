// Builds the ordered keys of big results of tables away from the requests: when a page
// near the start of a big result has been answered (with LIMIT/OFFSET, which costs the
// page), the keys that make every later page of it cost the page alone are read on a
// thread and a connection of their own, and put into the result cache. A request that
// comes before they are ready reads its page as if there were none.
//
// Threads: Want may be called from any thread; the work runs on the builder's thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "db/Connection.h"
#include "db/ResultCache.h"

namespace appweb::db::sqlite {

class KeyBuilder final : public KeyMaker {
 public:
  // `cache` must outlive the builder (the cache owns it). `settings` are those of every
  // session's connection: the same guard and time limit apply here.
  KeyBuilder(std::string databasePath, DbSettings settings, ResultCache* cache);
  // Stops a statement that is running and waits for the thread.
  ~KeyBuilder() override;
  KeyBuilder(const KeyBuilder&) = delete;
  KeyBuilder& operator=(const KeyBuilder&) = delete;

  void Want(std::string sql, DataVersion version) override;

 private:
  void Run();

  // The number of texts that may wait; an older one gives way to a newer one.
  static constexpr std::size_t kMaxWaiting = 4;

  const std::string databasePath_;
  DbSettings settings_;
  ResultCache* cache_;  // not owned
  std::shared_ptr<std::atomic<bool>> stopping_ = std::make_shared<std::atomic<bool>>(false);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::pair<std::string, DataVersion>> waiting_;  // guarded by mutex_
  std::string running_;                                      // guarded by mutex_
  bool stop_ = false;                                        // guarded by mutex_
  std::thread thread_;  // last: started when everything above is ready
};

}  // namespace appweb::db::sqlite
