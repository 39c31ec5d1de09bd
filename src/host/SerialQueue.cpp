// Per-session FIFO over the shared worker pool (see SerialQueue.h).
#include "host/SerialQueue.h"

namespace appweb::host {

bool SerialQueue::Post(std::function<void()> job) { return Enqueue(Pending{std::move(job), {}}); }

bool SerialQueue::PostLimited(std::function<void()> job, WorkerPool::Admission admission) {
  return Enqueue(Pending{std::move(job), std::move(admission)});
}

bool SerialQueue::Enqueue(Pending job) {
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
  if (scheduled_) return true;
  if (!Schedule()) {
    jobs_.pop_back();
    return false;
  }
  scheduled_ = true;
  return true;
}

bool SerialQueue::Schedule() {
  Pending& front = jobs_.front();
  if (!front.admission) return pool_->Post([self = shared_from_this()] { self->RunNext(false); });
  WorkerPool::Admission admission{front.admission->key, front.admission->deadline,
                                  [self = shared_from_this()] { self->RunNext(true); }};
  return pool_->PostLimited([self = shared_from_this()] { self->RunNext(false); },
                            std::move(admission));
}

void SerialQueue::RunNext(bool refused) {
  std::function<void()> job;
  {
    std::lock_guard lock(mutex_);
    Pending& front = jobs_.front();
    job = refused ? std::move(front.admission->refuse) : std::move(front.run);
    jobs_.pop_front();
  }
  job();
  job = nullptr;
  std::lock_guard lock(mutex_);
  if (jobs_.empty()) {
    scheduled_ = false;
    return;
  }
  // Back to the end of the pool's queue, so one busy session cannot starve the others.
  if (!Schedule()) {
    jobs_.clear();  // stopped: the pool runs no more jobs
    scheduled_ = false;
  }
}

}  // namespace appweb::host
