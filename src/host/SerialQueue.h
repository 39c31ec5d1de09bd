// A session's FIFO of pending jobs: at most one of them is on a worker at a time, in
// the order posted, while the queues of other sessions run in parallel on the same
// pool. A waiting job holds no thread: the queue posts its next job to the pool only
// when the previous one has ended. A limited job (an ad-hoc statement) goes to the pool
// as one, so the session's later jobs wait behind it, in order, while it waits for its
// turn among the pool's limited jobs.
//
// Threads: Post from any thread. Made with std::make_shared (jobs on the pool keep the
// queue alive).
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "host/WorkerPool.h"

namespace appweb::host {

class SerialQueue : public std::enable_shared_from_this<SerialQueue> {
 public:
  // The pool must outlive every job posted through the queue.
  explicit SerialQueue(WorkerPool& pool) : pool_(&pool) {}

  // Queues the job behind the session's earlier ones. false (the job is dropped) when
  // the pool refuses it because it is stopping.
  bool Post(std::function<void()> job);
  // The same for a limited job: admission.refuse runs in its place when its wait for
  // the pool's bound ends at the deadline.
  bool PostLimited(std::function<void()> job, WorkerPool::Admission admission);

 private:
  struct Pending {
    std::function<void()> run;
    std::optional<WorkerPool::Admission> admission;
  };
  bool Enqueue(Pending job);
  // Under mutex_: hands the front job to the pool.
  bool Schedule();
  void RunNext(bool refused);

  WorkerPool* pool_;  // not owned
  std::mutex mutex_;
  std::deque<Pending> jobs_;  // guarded by mutex_; the front one may be running
  bool scheduled_ = false;    // guarded by mutex_: a job is on the pool
};

}  // namespace appweb::host
