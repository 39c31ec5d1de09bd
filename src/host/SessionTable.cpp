// The table of live sessions (see SessionTable.h).
#include "host/SessionTable.h"

#include "host/SessionCookie.h"

namespace appweb::host {

namespace {
// How many expired ids are remembered; older ones are then reported as unknown, which
// answers the same way (status 500, cookie removed) with a less precise message.
constexpr std::size_t kRememberedExpiredIds = 4096;
}  // namespace

SessionTable::SessionTable(WorkerPool& pool, const TimeSource& clock, Limits limits)
    : pool_(&pool), clock_(&clock), limits_(limits) {}

std::shared_ptr<HostSession> SessionTable::Create() {
  std::string id = NewSessionId();
  std::lock_guard lock(mutex_);
  if (sessions_.size() >= limits_.maxSessions) return nullptr;
  while (sessions_.count(id) != 0 || expired_.count(id) != 0) id = NewSessionId();
  auto session = std::make_shared<HostSession>(id, *pool_, *clock_);
  sessions_.emplace(std::move(id), Entry{session, limits_.newSessionTimeout, 1});
  return session;
}

bool SessionTable::IsExpired(const Entry& e, Clock::time_point now) const {
  return e.holders == 0 && now - e.session->LastAccess() >= e.timeout;
}

SessionTable::Found SessionTable::Acquire(const std::string& id) {
  const Clock::time_point now = clock_->Now();
  std::lock_guard lock(mutex_);
  const auto it = sessions_.find(id);
  if (it == sessions_.end()) {
    return {expired_.count(id) != 0 ? Status::Expired : Status::Invalid, nullptr};
  }
  Entry& e = it->second;
  if (IsExpired(e, now)) return {Status::Expired, nullptr};
  ++e.holders;
  e.timeout = limits_.sessionTimeout;
  return {Status::Live, e.session};
}

void SessionTable::Release(const HostSession& session) {
  std::lock_guard lock(mutex_);
  const auto it = sessions_.find(session.Id());
  if (it != sessions_.end() && it->second.session.get() == &session && it->second.holders > 0) {
    --it->second.holders;
  }
}

void SessionTable::Remove(const std::string& id) {
  std::lock_guard lock(mutex_);
  sessions_.erase(id);
}

void SessionTable::RememberExpired(const std::string& id) {
  if (!expired_.insert(id).second) return;
  expiredOrder_.push_back(id);
  if (expiredOrder_.size() > kRememberedExpiredIds) {
    expired_.erase(expiredOrder_.front());
    expiredOrder_.pop_front();
  }
}

std::vector<std::shared_ptr<HostSession>> SessionTable::TakeExpired() {
  const Clock::time_point now = clock_->Now();
  std::vector<std::shared_ptr<HostSession>> out;
  std::lock_guard lock(mutex_);
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    if (IsExpired(it->second, now)) {
      RememberExpired(it->first);
      out.push_back(std::move(it->second.session));
      it = sessions_.erase(it);
    } else {
      ++it;
    }
  }
  return out;
}

std::vector<std::shared_ptr<HostSession>> SessionTable::TakeAll() {
  std::vector<std::shared_ptr<HostSession>> out;
  std::lock_guard lock(mutex_);
  out.reserve(sessions_.size());
  for (auto& [id, e] : sessions_) out.push_back(std::move(e.session));
  sessions_.clear();
  return out;
}

std::size_t SessionTable::Size() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

}  // namespace appweb::host
