// One browser session as the host keeps it: its id, its FIFO of pending requests, the
// session agent that the new-session hook gives it, its page (made on first use) and
// the moment of its last access. The session table keeps its busy count and time-out.
//
// Threads: MarkAccess and LastAccess from any thread. Everything else is used only by
// the job the session's queue is running (one at a time), or after the session has
// left the table and no job holds it (freeing).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "db/SessionAgent.h"
#include "host/Clock.h"
#include "host/SerialQueue.h"
#include "page/MainForm.h"
#include "services/Content.h"

namespace appweb::host {

class HostSession final : public services::SessionHandle {
 public:
  // pool and clock must outlive the session.
  HostSession(std::string id, WorkerPool& pool, const TimeSource& clock);
  ~HostSession();  // Free()
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  const std::string& Id() const { return id_; }
  SerialQueue& Queue() { return *queue_; }

  // Restarts the time-out: records the present moment as the last access.
  void MarkAccess() override;
  Clock::time_point LastAccess() const;

  db::TSessionAgent* Agent() const { return agent_.get(); }
  void SetAgent(std::unique_ptr<db::TSessionAgent> agent) { agent_ = std::move(agent); }
  page::TMainForm* Form() const { return form_.get(); }
  void SetForm(std::unique_ptr<page::TMainForm> form) { form_ = std::move(form); }

  // The tracking number for the next cookie: 1, 2, 3, ...
  std::uint64_t NextTrackingNumber() { return ++tracking_; }

  // Ended by "/$/Start": its later requests are refused like an unknown session's.
  bool Ended() const { return ended_; }
  void SetEnded() { ended_ = true; }

  // Frees the agent (with itself as the thread's current agent, as the database layer
  // may expect), then the page. Idempotent.
  void Free();

 private:
  const std::string id_;
  const TimeSource* clock_;  // not owned
  std::shared_ptr<SerialQueue> queue_;
  std::atomic<Clock::rep> lastAccess_;  // steady-clock ticks
  std::unique_ptr<db::TSessionAgent> agent_;
  std::unique_ptr<page::TMainForm> form_;
  std::uint64_t tracking_ = 0;
  bool ended_ = false;
};

}  // namespace appweb::host
