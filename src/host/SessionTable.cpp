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

void SessionTable::CountAddress(const std::string& address, int delta) {
  Order& order = byAddress_[address];
  const std::size_t before = order.size() - (delta > 0 ? 1 : 0) + (delta < 0 ? 1 : 0);
  if (before > 0) addressLoad_.erase({before, address});
  if (!order.empty()) {
    addressLoad_.insert({order.size(), address});
  } else {
    byAddress_.erase(address);
  }
}

SessionTable::Map::iterator SessionTable::Erase(Map::iterator it,
                                                std::vector<std::shared_ptr<HostSession>>* out) {
  Entry& e = it->second;
  if (e.inNew) newOrder_.erase(*e.inNew);
  const std::string address = e.address;
  byAddress_[address].erase(e.inAddress);
  CountAddress(address, -1);
  if (out != nullptr) out->push_back(std::move(e.session));
  return sessions_.erase(it);
}

bool SessionTable::EndFirstIdle(const Order& order,
                                std::vector<std::shared_ptr<HostSession>>& out) {
  for (const std::string& id : order) {
    const auto it = sessions_.find(id);
    if (it == sessions_.end() || it->second.holders > 0) continue;
    RememberExpired(id);
    Erase(it, &out);
    return true;
  }
  return false;
}

std::shared_ptr<HostSession> SessionTable::Create(const std::string& address) {
  std::string id = NewSessionId();
  std::vector<std::shared_ptr<HostSession>> ended;  // freed after the lock is let go
  std::lock_guard lock(mutex_);
  if (newOrder_.size() >= limits_.maxNewSessions) EndFirstIdle(newOrder_, ended);
  if (const auto it = byAddress_.find(address);
      it != byAddress_.end() && it->second.size() >= limits_.maxPerAddress) {
    EndFirstIdle(it->second, ended);
  }
  if (sessions_.size() >= limits_.maxSessions) {
    // The address holding the most gives way; when all of its sessions are busy, the
    // next one down.
    for (auto load = addressLoad_.rbegin(); load != addressLoad_.rend(); ++load) {
      if (EndFirstIdle(byAddress_[load->second], ended)) break;
    }
  }
  if (sessions_.size() >= limits_.maxSessions || newOrder_.size() >= limits_.maxNewSessions) {
    return nullptr;
  }
  while (sessions_.count(id) != 0 || expired_.count(id) != 0) id = NewSessionId();
  auto session = std::make_shared<HostSession>(id, *pool_, *clock_);
  Order& mine = byAddress_[address];
  mine.push_back(id);
  newOrder_.push_back(id);
  Entry entry{session, limits_.newSessionTimeout, 1, address, std::prev(mine.end()),
              std::prev(newOrder_.end())};
  sessions_.emplace(std::move(id), std::move(entry));
  CountAddress(address, +1);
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
  if (e.inNew) {
    newOrder_.erase(*e.inNew);
    e.inNew.reset();
  }
  Order& order = byAddress_[e.address];
  order.splice(order.end(), order, e.inAddress);  // now the most recently used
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
  std::vector<std::shared_ptr<HostSession>> removed;  // let go after the lock
  std::lock_guard lock(mutex_);
  if (const auto it = sessions_.find(id); it != sessions_.end()) Erase(it, &removed);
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
      it = Erase(it, &out);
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
  newOrder_.clear();
  byAddress_.clear();
  addressLoad_.clear();
  return out;
}

std::size_t SessionTable::Size() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

}  // namespace appweb::host
