// One browser session as the host keeps it: its id, its FIFO of pending requests, the
// session data that the new-session hook gives it, its page (made on first use) and
// the moment of its last access. The session table keeps its busy count and time-out.
//
// The host knows neither the database nor the page: what they keep in a session comes
// in through the hooks main.cpp wires in, as a SessionData and a SessionPage.
//
// Threads: MarkAccess, LastAccess and the named requests (Track, Untrack, Cancel) from
// any thread. Everything else is used only by
// the job the session's queue is running (one at a time), or after the session has
// left the table and no job holds it (freeing).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "host/Clock.h"
#include "host/SerialQueue.h"

namespace appweb::host {

class RequestAbandon;

// How the host stops a session's running work from another thread (its client has gone
// away), and lets the session's next work run again. Either may be empty: nothing to do.
struct SessionInterrupt {
  std::function<void()> raise;  // any thread; safe after the session's data is gone
  std::function<void()> clear;  // the worker serving the session, before its work
};

// The program's part of a session, kept by the host without knowing what it holds: the
// new-session hook makes it (the session agent), every job of the session runs inside
// RunCurrent, and it is destroyed with the session.
class SessionData {
 public:
  virtual ~SessionData() = default;
  // Runs job with this session current on the calling thread (the session agent that
  // the database layer's CurrentAgent gives), then restores what was current before.
  // Throws what job throws.
  virtual void RunCurrent(const std::function<void()>& job) = 0;
  // The switch that stops the session's running statement (the agent's interrupt).
  virtual SessionInterrupt Interrupt() { return {}; }
};

// A session's page as main.cpp wires it in: writes the page's HTML (UTF-8). Runs inside
// RunCurrent; may throw.
using SessionPage = std::function<std::string()>;

class HostSession final {
 public:
  // pool and clock must outlive the session.
  HostSession(std::string id, WorkerPool& pool, const TimeSource& clock);
  ~HostSession();  // Free()
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  const std::string& Id() const { return id_; }
  SerialQueue& Queue() { return *queue_; }

  // Restarts the time-out: records the present moment as the last access.
  void MarkAccess();
  Clock::time_point LastAccess() const;

  SessionData* Data() const { return data_.get(); }
  void SetData(std::unique_ptr<SessionData> data) { data_ = std::move(data); }
  // Empty until the session's first request for the page.
  const SessionPage& Page() const { return page_; }
  void SetPage(SessionPage page) { page_ = std::move(page); }

  // The tracking number for the next cookie: 1, 2, 3, ...
  std::uint64_t NextTrackingNumber() { return ++tracking_; }

  // Ended by "/$/Start": its later requests are refused like an unknown session's.
  bool Ended() const { return ended_; }
  void SetEnded() { ended_ = true; }

  // Frees the session data (the agent, which frees itself as the thread's current
  // agent, as the database layer may expect), then the page. Idempotent.
  void Free();

  // The session's requests named by their X-Request-Id header (the page's grid and
  // export send one), from the moment they arrive until their job has ended, so that
  // the page can cancel one: Cancel stops it through its RequestAbandon, as if its
  // client had gone (a waiting one is skipped, a running one has its statement
  // stopped), without waiting in the session's queue and without touching the
  // database. True when the request was known; a cancel that comes before its request
  // is remembered (the last few) and stops the request as it arrives.
  void Track(const std::string& requestId, std::shared_ptr<RequestAbandon> abandon);
  void Untrack(const std::string& requestId);
  bool Cancel(const std::string& requestId);

 private:
  const std::string id_;
  const TimeSource* clock_;  // not owned
  std::shared_ptr<SerialQueue> queue_;
  std::atomic<Clock::rep> lastAccess_;  // steady-clock ticks
  std::unique_ptr<SessionData> data_;
  SessionPage page_;
  std::uint64_t tracking_ = 0;
  bool ended_ = false;

  std::mutex requestsMutex_;
  std::map<std::string, std::shared_ptr<RequestAbandon>> requests_;  // guarded: by id
  std::deque<std::string> cancelledEarly_;  // guarded: cancels that came before their request
};

}  // namespace appweb::host
