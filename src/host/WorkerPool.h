// The worker pool that runs session work (the new-session hook, the page, the
// services): a fixed number of threads taking jobs from one FIFO. I/O threads post
// jobs here and never wait for them.
//
// Limited jobs (the ad-hoc statements of "/rest/sqlselect", whose cost the user
// decides) can never take every worker: at most maxRunning of them run at once, and at
// most maxPerKey of one key (the client address; 0: no bound per key). A limited job
// past a bound waits, holding no thread, until one of its kind ends or its deadline
// passes; then its refusal runs instead (a 503). Every other job is never held back, so
// the page, session starts and the customer search always find a worker.
//
// Threads: Post, PostLimited and WaitIdle may be called from any thread; Stop from one
// thread only (the owner's), after which posts are refused.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace appweb::host {

class WorkerPool {
 public:
  struct Limits {
    int maxRunning = 0;  // limited jobs at once, < threads; 0: threads - 1 (at least 1)
    int maxPerKey = 0;   // limited jobs of one key at once; 0: no bound
    // Whether a limited job of a key may start besides those counts (null: always);
    // called under the pool's lock, so it must not call back into the pool.
    std::function<bool(const std::string&)> mayStart;
  };

  // How a limited job waits: its key, how long, and what runs when the wait ends.
  struct Admission {
    std::string key;
    std::chrono::steady_clock::time_point deadline;
    std::function<void()> refuse;  // runs on a worker instead of the job; must not throw
  };

  WorkerPool(int threads, Limits limits);
  explicit WorkerPool(int threads) : WorkerPool(threads, Limits()) {}
  ~WorkerPool();  // Stop()
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues a job; false (and the job is dropped) once the pool has stopped. While it
  // is stopping, jobs are still taken (a session's queue posts its next job) and run.
  // A job must not throw: an escaping exception ends the process.
  bool Post(std::function<void()> job);
  // Queues a limited job: it runs when the bounds allow, or its refusal runs at its
  // deadline. false (both dropped) once the pool has stopped.
  bool PostLimited(std::function<void()> job, Admission admission);

  // Waits until no job is queued or running, or the deadline passes; true when idle.
  bool WaitIdle(std::chrono::steady_clock::time_point deadline);

  // Runs the queued jobs (and any they post) to the end, joins the threads, and then
  // refuses new jobs. Limited jobs still waiting then are refused.
  void Stop();

  // Something mayStart looks at has changed: waiting limited jobs are looked at again.
  void Recheck();

  // Limited jobs running now (for tests and metrics).
  std::size_t LimitedRunning() const;

 private:
  struct Job {
    std::function<void()> run;
    bool limited = false;  // counted against the bounds while it runs
    std::string key;
  };
  struct Waiting {
    std::function<void()> run;
    Admission admission;
  };

  void Work();
  // Under mutex_: whether a limited job of `key` may start now.
  bool MayStart(const std::string& key) const;
  // Under mutex_: moves the waiting jobs that may start, and those past their
  // deadline (as their refusal), to the run queue; the earliest deadline left.
  std::chrono::steady_clock::time_point Promote(std::chrono::steady_clock::time_point now);

  const std::size_t maxRunning_;
  const std::size_t maxPerKey_;
  const std::function<bool(const std::string&)> mayStart_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;   // a job was queued, or stopping
  std::condition_variable idle_;   // the pool became idle
  std::deque<Job> jobs_;                          // guarded by mutex_
  std::deque<Waiting> waiting_;                   // guarded by mutex_, oldest first
  std::size_t limitedRunning_ = 0;                // guarded by mutex_: queued or running
  std::map<std::string, std::size_t> perKey_;     // guarded by mutex_: the same, by key
  std::size_t running_ = 0;                       // guarded by mutex_
  bool stopping_ = false;                         // guarded by mutex_
  std::size_t alive_;                             // guarded by mutex_: threads not yet ended
  std::vector<std::thread> threads_;
};

}  // namespace appweb::host
