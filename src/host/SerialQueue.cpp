// Per-session FIFO over the shared worker pool (see SerialQueue.h).
#include "host/SerialQueue.h"

namespace appweb::host {

bool SerialQueue::Post(std::function<void()> job) { return Post(std::move(job), false); }

bool SerialQueue::PostLimited(std::function<void()> job, WorkerPool::Admission admission) {
  return PostLimited(std::move(job), std::move(admission), false);
}

bool SerialQueue::Post(std::function<void()> job, bool claimed) {
  return Enqueue(Pending{std::move(job), {}}, claimed);
}

bool SerialQueue::PostLimited(std::function<void()> job, WorkerPool::Admission admission,
                              bool claimed) {
  return Enqueue(Pending{std::move(job), std::move(admission)}, claimed);
}

bool SerialQueue::TryClaim() {
  std::lock_guard lock(mutex_);
  if (scheduled_) return false;
  scheduled_ = true;
  return true;
}

void SerialQueue::Leave() {
  std::lock_guard lock(mutex_);
  Advance();
}

bool SerialQueue::Enqueue(Pending job, bool claimed) {
  std::lock_guard lock(mutex_);
  if (claimed) {
    // The claim's own work: before whatever was posted while the claim was held.
    jobs_.push_front(std::move(job));
    if (Schedule()) return true;
    jobs_.clear();  // stopped: the pool runs no more jobs
    scheduled_ = false;
    return false;
  }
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

void SerialQueue::EndTurn() {
  std::lock_guard lock(mutex_);
  ended_ = turns_;
  Advance();
}

void SerialQueue::RunNext(bool refused) {
  std::function<void()> job;
  std::uint64_t turn = 0;
  {
    std::lock_guard lock(mutex_);
    Pending& front = jobs_.front();
    job = refused ? std::move(front.admission->refuse) : std::move(front.run);
    jobs_.pop_front();
    turn = ++turns_;
  }
  job();
  job = nullptr;
  std::lock_guard lock(mutex_);
  // A turn ended early has moved the queue on already; later turns may have ended
  // since, which only ever ran after this one's end.
  if (ended_ < turn) Advance();
}

void SerialQueue::Advance() {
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
