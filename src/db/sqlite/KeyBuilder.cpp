// The background builder of ordered keys: see KeyBuilder.h.
#include "db/sqlite/KeyBuilder.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <functional>

#include "db/mdb/AccessCache.h"
#include "db/sqlite/SqliteConnection.h"
#include "db/sqlite/SqliteQuery.h"

namespace appweb::db::sqlite {

KeyBuilder::KeyBuilder(std::string databasePath, DbSettings settings, ResultCache* cache)
    : databasePath_(std::move(databasePath)), settings_(std::move(settings)), cache_(cache) {
  // The builder's connection finds the cache without owning it (the cache owns the
  // builder), and stops its statement when the builder stops.
  settings_.results = std::shared_ptr<ResultCache>(std::shared_ptr<ResultCache>(), cache_);
  settings_.stopping = stopping_;
  thread_ = std::thread([this] { Run(); });
}

KeyBuilder::~KeyBuilder() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  stopping_->store(true);
  wake_.notify_all();
  thread_.join();
}

void KeyBuilder::Want(std::string sql, DataVersion version) {
  {
    std::lock_guard lock(mutex_);
    if (stop_ || sql == running_) return;
    const auto same = [&sql](const auto& job) { return job.first == sql; };
    if (std::any_of(waiting_.begin(), waiting_.end(), same)) return;
    waiting_.emplace_back(std::move(sql), version);
    if (waiting_.size() > kMaxWaiting) waiting_.pop_front();
  }
  wake_.notify_one();
}

void KeyBuilder::Run() {
  // The keys are for later pages; the pages asked now come first. On Linux the nice
  // value of a thread is its own, so the workers keep theirs.
  setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 19);
  std::unique_ptr<SqliteConnection> connection;
  for (;;) {
    std::pair<std::string, DataVersion> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stop_ || !waiting_.empty(); });
      if (stop_) break;
      job = std::move(waiting_.front());
      waiting_.pop_front();
      running_ = job.first;
    }
    try {
      if (!connection) {
        // An Access file is read through its SQLite cache, brought up to date before
        // each statement as on every session's connection.
        std::function<void()> refresh;
        if (settings_.accessFile) refresh = [file = settings_.accessFile] { file->Refresh(); };
        connection = std::make_unique<SqliteConnection>(databasePath_, settings_, std::move(refresh));
      }
      SqliteQuery query(*connection, job.first);
      query.BuildKeys(job.second);
    } catch (const std::exception&) {
      // The keys only make pages cheaper: without them every page is still read (with
      // LIMIT/OFFSET), so a failure here (a file replaced meanwhile, the time limit)
      // costs nothing but speed.
    }
    std::lock_guard lock(mutex_);
    running_.clear();
  }
}

}  // namespace appweb::db::sqlite
