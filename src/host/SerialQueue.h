// A session's FIFO of pending jobs: at most one of them is on a worker at a time, in
// the order posted, while the queues of other sessions run in parallel on the same
// pool. A waiting job holds no thread: the queue posts its next job to the pool only
// when the previous one has ended. A limited job (an ad-hoc statement) goes to the pool
// as one, so the session's later jobs wait behind it, in order, while it waits for its
// turn among the pool's limited jobs.
//
// A caller may also claim an idle queue (no job queued or running) and do a request's
// work on its own thread, as a job would, while the jobs posted meanwhile wait behind
// it; it then either leaves the queue or passes the claim on to the job it posts.
//
// Threads: Post, TryClaim and Leave from any thread. Made with std::make_shared (jobs on the pool keep the
// queue alive).
#pragma once

#include <cstdint>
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

  // Takes the queue for the caller when no job is queued or running; false otherwise.
  // The holder of the claim must end it with Leave, or with a Post or PostLimited
  // whose `claimed` is true: that job then runs next, ahead of those posted meanwhile,
  // and the claim is over.
  bool TryClaim();
  void Leave();
  bool Post(std::function<void()> job, bool claimed);
  bool PostLimited(std::function<void()> job, WorkerPool::Admission admission, bool claimed);

  // Called by the running job, at most once, when what is left of it touches nothing
  // of the session (handing its reply on, say): the next job may start, or the queue
  // be claimed, from now on rather than when the job returns.
  void EndTurn();

 private:
  struct Pending {
    std::function<void()> run;
    std::optional<WorkerPool::Admission> admission;
  };
  bool Enqueue(Pending job, bool claimed);
  // Under mutex_: hands the front job to the pool.
  bool Schedule();
  // Under mutex_: the running job (or the claim) has ended; the next one goes to the pool.
  void Advance();
  void RunNext(bool refused);

  WorkerPool* pool_;  // not owned
  std::mutex mutex_;
  std::deque<Pending> jobs_;  // guarded by mutex_; the front one may be running
  bool scheduled_ = false;    // guarded by mutex_: a job is on the pool, or the queue claimed
  std::uint64_t turns_ = 0;   // guarded by mutex_: numbers the jobs run, the last one's
  std::uint64_t ended_ = 0;   // guarded by mutex_: the last turn ended early by EndTurn
};

}  // namespace appweb::host
