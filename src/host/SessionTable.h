// The live sessions by id, with the rules of their life: a new session times out after
// the new-session time-out until its second request, then after the regular one; the
// time-out counts from the last access; a session that a request holds (running or
// waiting in its queue) never expires. Ids of sessions that expired are remembered for
// a while so that a late request is told "expired" rather than "unknown".
//
// Room is never refused to a new browser while someone else's idle session could go:
// sessions that have not made their second request (a flood of requests without a
// cookie makes only those) have their own share of the table, and when it is full the
// oldest of them that no request holds is dropped; one client address holds at most
// maxPerAddress sessions, past which its least recently used session ends; when the
// whole table is full, the least recently used session of the address holding the
// most ends. Only when every candidate is held by a request is a new session refused.
// Ended sessions are remembered as expired and freed outside the table's lock.
//
// Threads: every member may be called from any thread; one mutex guards the table.
#pragma once

#include <cstddef>
#include <deque>
#include <list>
#include <optional>
#include <set>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "host/Clock.h"
#include "host/Session.h"

namespace appweb::host {

class SessionTable {
 public:
  struct Limits {
    Clock::duration newSessionTimeout = std::chrono::minutes(1);
    Clock::duration sessionTimeout = std::chrono::minutes(10);
    std::size_t maxSessions = 10000;
    std::size_t maxNewSessions = 2000;  // before their second request
    std::size_t maxPerAddress = 1000;   // of one client address
  };

  // pool and clock must outlive the table and its sessions.
  SessionTable(WorkerPool& pool, const TimeSource& clock, Limits limits);

  // A new session with a fresh id for a client address, held by its first request
  // (Release it after); it may end another session to make room (see above). null when
  // the table is full of sessions that requests hold.
  std::shared_ptr<HostSession> Create(const std::string& address = "");

  enum class Status { Live, Expired, Invalid };
  struct Found {
    Status status;
    std::shared_ptr<HostSession> session;  // only when Live
  };
  // Finds a session for a request. When Live, the session is held by the request
  // (Release it after) and from now on has the regular time-out.
  Found Acquire(const std::string& id);

  // The request that held the session has ended.
  void Release(const HostSession& session);

  // Takes a session out of the table (ended, or its new-session hook failed).
  void Remove(const std::string& id);

  // Takes out every session past its time-out that no request holds, and remembers
  // their ids as expired. The caller frees them.
  std::vector<std::shared_ptr<HostSession>> TakeExpired();

  // Takes out every session (shutdown). The caller frees them.
  std::vector<std::shared_ptr<HostSession>> TakeAll();

  std::size_t Size() const;

 private:
  using Order = std::list<std::string>;  // session ids, least recently used first
  struct Entry {
    std::shared_ptr<HostSession> session;
    Clock::duration timeout;
    int holders = 0;  // requests running or queued
    std::string address;
    Order::iterator inAddress;                // in byAddress_[address]
    std::optional<Order::iterator> inNew;     // in newOrder_ until the second request
  };
  using Map = std::unordered_map<std::string, Entry>;
  bool IsExpired(const Entry& e, Clock::time_point now) const;
  void RememberExpired(const std::string& id);
  // Under mutex_: takes an entry out of every index; its session goes to `out`.
  Map::iterator Erase(Map::iterator it, std::vector<std::shared_ptr<HostSession>>* out);
  // Under mutex_: ends the first session of `order` that no request holds, remembering
  // it as expired; false when every one is held.
  bool EndFirstIdle(const Order& order, std::vector<std::shared_ptr<HostSession>>& out);
  void CountAddress(const std::string& address, int delta);

  WorkerPool* pool_;          // not owned
  const TimeSource* clock_;   // not owned
  const Limits limits_;
  mutable std::mutex mutex_;
  Map sessions_;                                      // guarded by mutex_
  Order newOrder_;                                    // guarded by mutex_, oldest first
  std::unordered_map<std::string, Order> byAddress_;  // guarded by mutex_
  // Addresses by how many sessions they hold, for the one holding the most.
  std::set<std::pair<std::size_t, std::string>> addressLoad_;  // guarded by mutex_
  std::unordered_set<std::string> expired_;          // guarded by mutex_
  std::deque<std::string> expiredOrder_;             // guarded by mutex_, oldest first
};

}  // namespace appweb::host
