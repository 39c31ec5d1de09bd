// A fixed-size thread pool with a bound on limited jobs (see WorkerPool.h).
#include "host/WorkerPool.h"

#include <algorithm>

namespace appweb::host {

namespace {
// Example: 8 threads with asked 0 or 10 give 7, asked 3 gives 3. With 1 thread the floor of 1
// applies.
std::size_t MaxRunning(int threads, int asked) {
  const int most = std::max(1, threads - 1);
  return static_cast<std::size_t>(asked > 0 ? std::min(asked, most) : most);
}
}  // namespace

// alive_ starts at the thread count; each worker lowers it as it ends, so Post and PostLimited
// refuse only once every worker has returned.
WorkerPool::WorkerPool(int threads, Limits limits)
    : maxRunning_(MaxRunning(threads, limits.maxRunning)),
      maxPerKey_(static_cast<std::size_t>(std::max(0, limits.maxPerKey))),
      mayStart_(std::move(limits.mayStart)),
      alive_(static_cast<std::size_t>(threads)) {
  threads_.reserve(static_cast<std::size_t>(threads));
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

WorkerPool::~WorkerPool() { Stop(); }

bool WorkerPool::Post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (alive_ == 0) return false;
    jobs_.push_back(Job{std::move(job), false, {}});
  }
  wake_.notify_one();
  return true;
}

bool WorkerPool::PostLimited(std::function<void()> job, Admission admission) {
  bool started = false;
  {
    std::lock_guard lock(mutex_);
    if (alive_ == 0) return false;
    // A new limited job starts at once only when nothing waits, so it never overtakes an older
    // waiting job, even if its own key would be allowed.
    if (waiting_.empty() && MayStart(admission.key)) {
      // Counted when queued, not when a worker picks it up, so jobs queued but not yet running
      // still hold their place in the bounds.
      ++limitedRunning_;
      ++perKey_[admission.key];
      jobs_.push_back(Job{std::move(job), true, std::move(admission.key)});
      started = true;
    } else {
      waiting_.push_back(Waiting{std::move(job), std::move(admission)});
    }
  }
  if (started) {
    wake_.notify_one();  // one worker runs it, as for Post
  } else {
    // Every worker: one of them may have to time the new waiting job's deadline.
    wake_.notify_all();
  }
  return true;
}

bool WorkerPool::MayStart(const std::string& key) const {
  if (limitedRunning_ >= maxRunning_) return false;
  if (maxPerKey_ != 0) {
    const auto it = perKey_.find(key);
    if (it != perKey_.end() && it->second >= maxPerKey_) return false;
  }
  // The caller's hook is asked last, and only when both counts allow the job.
  return !mayStart_ || mayStart_(key);
}

void WorkerPool::Recheck() {
  {
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) return;
  }
  wake_.notify_all();
}

std::chrono::steady_clock::time_point WorkerPool::Promote(
    std::chrono::steady_clock::time_point now) {
  auto earliest = std::chrono::steady_clock::time_point::max();
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    if (MayStart(it->admission.key)) {
      ++limitedRunning_;
      ++perKey_[it->admission.key];
      jobs_.push_back(Job{std::move(it->run), true, std::move(it->admission.key)});
    } else if (it->admission.deadline <= now || stopping_) {
      jobs_.push_back(Job{std::move(it->admission.refuse), false, {}});
    } else {
      earliest = std::min(earliest, it->admission.deadline);
      ++it;
      continue;
    }
    // erase returns the next element, so the loop neither skips nor revisits one.
    it = waiting_.erase(it);
  }
  return earliest;
}

bool WorkerPool::WaitIdle(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  return idle_.wait_until(lock, deadline,
                          [this] { return jobs_.empty() && waiting_.empty() && running_ == 0; });
}

void WorkerPool::Stop() {
  {
    std::lock_guard lock(mutex_);
    // A second call, such as the destructor after an explicit Stop, finds the threads already
    // joined and returns.
    if (stopping_ && threads_.empty()) return;
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

std::size_t WorkerPool::LimitedRunning() const {
  std::lock_guard lock(mutex_);
  return limitedRunning_;
}

void WorkerPool::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    const auto earliest = Promote(std::chrono::steady_clock::now());
    if (jobs_.empty()) {
      // A worker ends only when both queues are empty. Jobs still running elsewhere may post more,
      // and the other workers stay to take them.
      if (stopping_ && waiting_.empty()) {  // nothing left to run
        --alive_;
        return;
      }
      if (earliest == std::chrono::steady_clock::time_point::max()) {
        wake_.wait(lock);
      } else {
        // Sleeps no later than the earliest deadline, so a refusal runs on time even if nothing
        // else wakes the pool.
        wake_.wait_until(lock, earliest);
      }
      continue;
    }
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    if (!jobs_.empty()) wake_.notify_one();  // Promote may have queued several
    ++running_;
    lock.unlock();
    job.run();
    job.run = nullptr;  // whatever the job captured is released outside the lock
    lock.lock();
    --running_;
    if (job.limited) {
      --limitedRunning_;
      // A key's entry is removed when its count reaches zero, so perKey_ holds only keys with
      // limited jobs in flight.
      if (const auto it = perKey_.find(job.key); it != perKey_.end() && --it->second == 0) {
        perKey_.erase(it);
      }
      // A slot has opened, and any waiting job may now fit, so every worker is woken to run
      // Promote.
      if (!waiting_.empty()) wake_.notify_all();
    }
    if (jobs_.empty() && waiting_.empty() && running_ == 0) idle_.notify_all();
  }
}

}  // namespace appweb::host
