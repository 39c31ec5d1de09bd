// The live sessions by id, with the rules of their life: a new session times out after
// the new-session time-out until its second request, then after the regular one; the
// time-out counts from the last access; a session that a request holds (running or
// waiting in its queue) never expires. Ids of sessions that expired are remembered for
// a while so that a late request is told "expired" rather than "unknown".
//
// Threads: every member may be called from any thread; one mutex guards the table.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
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
  };

  // pool and clock must outlive the table and its sessions.
  SessionTable(WorkerPool& pool, const TimeSource& clock, Limits limits);

  // A new session with a fresh id, held by its first request (Release it after). null
  // when the table is full.
  std::shared_ptr<HostSession> Create();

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
  struct Entry {
    std::shared_ptr<HostSession> session;
    Clock::duration timeout;
    int holders = 0;  // requests running or queued
  };
  bool IsExpired(const Entry& e, Clock::time_point now) const;
  void RememberExpired(const std::string& id);

  WorkerPool* pool_;          // not owned
  const TimeSource* clock_;   // not owned
  const Limits limits_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> sessions_;  // guarded by mutex_
  std::unordered_set<std::string> expired_;          // guarded by mutex_
  std::deque<std::string> expiredOrder_;             // guarded by mutex_, oldest first
};

}  // namespace appweb::host
