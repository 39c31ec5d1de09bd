// A session's own state (see Session.h).
#include "host/Session.h"

#include <algorithm>

#include "host/RequestAbandon.h"

namespace appweb::host {

namespace {

// Cancels of requests not yet arrived, remembered until they arrive; the oldest is
// forgotten past this many (a cancel for a request already answered is never used).
constexpr std::size_t kRememberedCancels = 16;

}  // namespace

HostSession::HostSession(std::string id, WorkerPool& pool, const TimeSource& clock)
    : id_(std::move(id)),
      clock_(&clock),
      queue_(std::make_shared<SerialQueue>(pool)),
      lastAccess_(clock.Now().time_since_epoch().count()) {}

HostSession::~HostSession() { Free(); }

void HostSession::MarkAccess() { lastAccess_ = clock_->Now().time_since_epoch().count(); }

Clock::time_point HostSession::LastAccess() const {
  return Clock::time_point(Clock::duration(lastAccess_.load()));
}

void HostSession::Free() {
  data_.reset();
  page_ = nullptr;
}

void HostSession::Track(const std::string& requestId, std::shared_ptr<RequestAbandon> abandon) {
  if (requestId.empty() || !abandon) return;
  std::lock_guard lock(requestsMutex_);
  const auto early = std::find(cancelledEarly_.begin(), cancelledEarly_.end(), requestId);
  if (early != cancelledEarly_.end()) {
    cancelledEarly_.erase(early);
    abandon->Cancel();
  }
  requests_[requestId] = std::move(abandon);
}

void HostSession::Untrack(const std::string& requestId) {
  if (requestId.empty()) return;
  std::lock_guard lock(requestsMutex_);
  requests_.erase(requestId);
}

bool HostSession::Cancel(const std::string& requestId) {
  if (requestId.empty()) return false;
  std::lock_guard lock(requestsMutex_);
  const auto found = requests_.find(requestId);
  if (found != requests_.end()) {
    found->second->Cancel();
    return true;
  }
  cancelledEarly_.push_back(requestId);
  if (cancelledEarly_.size() > kRememberedCancels) cancelledEarly_.pop_front();
  return false;
}

}  // namespace appweb::host
