// A session's own state (see Session.h).
#include "host/Session.h"

namespace appweb::host {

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

}  // namespace appweb::host
