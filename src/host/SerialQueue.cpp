// Per-session FIFO over the shared worker pool (see SerialQueue.h).
#include "host/SerialQueue.h"

namespace appweb::host {

bool SerialQueue::Post(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
  if (scheduled_) return true;
  if (!pool_->Post([self = shared_from_this()] { self->RunNext(); })) {
    jobs_.pop_back();
    return false;
  }
  scheduled_ = true;
  return true;
}

void SerialQueue::RunNext() {
  std::function<void()> job;
  {
    std::lock_guard lock(mutex_);
    job = std::move(jobs_.front());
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
  if (!pool_->Post([self = shared_from_this()] { self->RunNext(); })) {
    jobs_.clear();  // stopped: the pool runs no more jobs
    scheduled_ = false;
  }
}

}  // namespace appweb::host
