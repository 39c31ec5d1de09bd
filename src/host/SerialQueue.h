// A session's FIFO of pending jobs: at most one of them is on a worker at a time, in
// the order posted, while the queues of other sessions run in parallel on the same
// pool. A waiting job holds no thread: the queue posts its next job to the pool only
// when the previous one has ended.
//
// Threads: Post from any thread. Made with std::make_shared (jobs on the pool keep the
// queue alive).
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "host/WorkerPool.h"

namespace appweb::host {

class SerialQueue : public std::enable_shared_from_this<SerialQueue> {
 public:
  // The pool must outlive every job posted through the queue.
  explicit SerialQueue(WorkerPool& pool) : pool_(&pool) {}

  // Queues the job behind the session's earlier ones. false (the job is dropped) when
  // the pool refuses it because it is stopping.
  bool Post(std::function<void()> job);

 private:
  void RunNext();

  WorkerPool* pool_;  // not owned
  std::mutex mutex_;
  std::deque<std::function<void()>> jobs_;  // guarded by mutex_; the front one may be running
  bool scheduled_ = false;                  // guarded by mutex_: a job is on the pool
};

}  // namespace appweb::host
