// The worker pool that runs session work (the new-session hook, the page, the
// services): a fixed number of threads taking jobs from one FIFO. I/O threads post
// jobs here and never wait for them.
//
// Threads: Post and WaitIdle may be called from any thread; Stop from one thread only
// (the owner's), after which Post is refused.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace appweb::host {

class WorkerPool {
 public:
  explicit WorkerPool(int threads);
  ~WorkerPool();  // Stop()
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues a job; false (and the job is dropped) once the pool has stopped. While it
  // is stopping, jobs are still taken (a session's queue posts its next job) and run.
  // A job must not throw: an escaping exception ends the process.
  bool Post(std::function<void()> job);

  // Waits until no job is queued or running, or the deadline passes; true when idle.
  bool WaitIdle(std::chrono::steady_clock::time_point deadline);

  // Runs the queued jobs (and any they post) to the end, joins the threads, and then
  // refuses new jobs.
  void Stop();

 private:
  void Work();

  std::mutex mutex_;
  std::condition_variable wake_;   // a job was queued, or stopping
  std::condition_variable idle_;   // the pool became idle
  std::deque<std::function<void()>> jobs_;  // guarded by mutex_
  std::size_t running_ = 0;                 // guarded by mutex_
  bool stopping_ = false;                   // guarded by mutex_
  std::size_t alive_;                       // guarded by mutex_: threads not yet ended
  std::vector<std::thread> threads_;
};

}  // namespace appweb::host
