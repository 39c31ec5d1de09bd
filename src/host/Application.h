// The host's request handling, apart from the transport: a request comes in as plain
// data and its reply goes out through a callback. Static files are answered at once on
// the calling (I/O) thread; everything else finds its session by the IW_MyApp cookie
// and runs as a job in the session's FIFO on the worker pool: the new-session hook and
// the start page, the data services, the main page, "/$/Start". Every exception, a job's
// or the calling thread's, is caught here, in one place, and becomes the one error
// reply; at the end of every request of a session the session is marked accessed, here
// too. Replies are finished here (X-UA-Compatible, compression), so the transport only
// writes them.
//
// The host knows neither the database nor the page: main.cpp wires them in, with the
// new-session hook (the session agent), the page factory and the data services.
//
// A background thread frees expired sessions every sweep interval.
//
// A request of a data service whose reply the process keeps (a page asked again on
// unchanged data) is answered at once on the calling thread instead, when no earlier
// request of its session is queued or running; it is finished, marked and released as
// a job's would be.
//
// Threads: Handle from any number of I/O threads. The reply callback runs on the
// calling thread (static files, refusals) or on a worker; it must not block.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "host/Clock.h"
#include "host/CompressedCache.h"
#include "host/ReplyBudget.h"
#include "host/RequestAbandon.h"
#include "host/SessionTable.h"
#include "host/Settings.h"
#include "host/WorkerPool.h"
#include "services/HttpMessage.h"

namespace appweb::services {
class TCustomContent;
class THandlers;
}  // namespace appweb::services

namespace appweb::host {

// A request with the headers the host itself reads.
struct HostRequest {
  services::THttpRequest http;
  std::string cookies;          // every Cookie header, joined by "; "
  std::string acceptEncoding;   // Accept-Encoding
  std::string ifModifiedSince;  // If-Modified-Since
  // The client's address (the peer's, or what a trusted balancer reports), for the
  // per-address bounds; "" when unknown (tests).
  std::string clientAddress;
  // Set by the transport when the client can go away while the request is served;
  // null: never abandoned.
  std::shared_ptr<RequestAbandon> abandon;
  // X-Request-Id: names the request for the page's cancel ("" when none).
  std::string requestId;
};

using ReplyCallback = std::function<void(services::THttpReply)>;
// Makes a new session's data (TIWServerController's hook: the session agent); may throw,
// and the session then goes at once.
using NewSessionHook = std::function<std::unique_ptr<SessionData>()>;
// Makes a session's page at its first request for "/" (inside the session data's
// RunCurrent); may throw, and the next request then tries again.
using PageFactory = std::function<SessionPage()>;

class Application {
 public:
  // wwwroot: the content folder (need not exist: every static request is then a 404).
  Application(const HostSettings& settings, const std::filesystem::path& wwwroot,
              std::unique_ptr<services::THandlers> handlers, NewSessionHook newSession,
              PageFactory newPage, const TimeSource& clock);
  ~Application();  // FreeAllSessions()
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Answers the request through done, now or later, exactly once (unless the process
  // is stopping and the job is dropped). A failure becomes the error reply; Handle
  // throws only what done throws.
  void Handle(HostRequest request, ReplyCallback done);

  // Frees the sessions past their time-out that no request holds; how many it freed.
  // The background sweep calls it; tests call it with a manual clock.
  std::size_t SweepExpired();

  // Shutdown, in this order: refuse new session work (503), wait for the jobs already
  // queued (true when they all ended before the deadline), then free every session.
  void BeginShutdown() { shuttingDown_ = true; }
  bool WaitForJobs(Clock::time_point deadline) { return pool_.WaitIdle(deadline); }
  // Stops the sweep and the workers (waiting for any job still running) and frees
  // every session with its agent; how many it freed.
  std::size_t FreeAllSessions();

  std::size_t SessionCount() const { return sessions_.Size(); }

  // The unsent reply bytes by client address, which the transport charges while it
  // writes a reply (see ReplyBudget.h).
  ReplyBudget& Replies() { return replies_; }

 private:
  // The reply for a request answered on the calling thread, or nullopt when a session
  // job took the request (and done with it).
  std::optional<services::THttpReply> Route(HostRequest& request, ReplyCallback& done);
  std::optional<services::THttpReply> StartSession(HostRequest& request, ReplyCallback& done);
  // Runs one request of a session on its worker and answers it through done. A
  // streamed reply (an export) sends its headers through done and then its body, made
  // on this worker with the session data current, before the session is released.
  // request: the request being answered (null for a new session's, never streamed).
  void RunInSession(HostSession& session, const ReplyCallback& done,
                    const std::function<services::THttpReply()>& answer,
                    const HostRequest* request = nullptr);
  void StreamReply(HostSession& session, services::THttpReply reply, const ReplyCallback& done,
                   const HostRequest& request);
  // "/rest/cancel": stops the session's request it names, at once, beside its queue.
  services::THttpReply Cancel(HostSession& session, const services::THttpRequest& request);
  services::THttpReply NewSessionReply(HostSession& session, const HostRequest& request);
  services::THttpReply SessionReply(HostSession& session, const HostRequest& request);
  // The end of every request a live session answers: the size check, the cookie with
  // its next tracking number (not on a 404 or a redirect), no-cache, Finish.
  services::THttpReply AnsweredInSession(HostSession& session, const HostRequest& request,
                                         services::THttpReply reply);
  // The reply the process keeps for the request (TCustomContent::AnswerKept), finished
  // as the session's job would finish it; nullopt when there is none and the request
  // must run. The caller holds the session's queue (SerialQueue::TryClaim).
  std::optional<services::THttpReply> KeptReply(HostSession& session,
                                                const services::TCustomContent& handler,
                                                const HostRequest& request);
  // The address a new session's start page leads on to, with the marker's `step`.
  std::string StartAddress(const services::THttpRequest& request, int step) const;
  services::THttpReply Dispatch(HostSession& session, const services::THttpRequest& request);
  // Takes the session out of the table and frees it; its later requests are refused.
  void EndSession(HostSession& session);
  // Throws, with a message naming the limit, for a reply larger than maxReplyBytes.
  void CheckReplySize(const services::THttpReply& reply) const;
  services::THttpReply Finish(const HostRequest& request, services::THttpReply reply) const;
  // Finish for a static file: its compressed copy comes from the cache when it can.
  services::THttpReply FinishStatic(const HostRequest& request, services::THttpReply reply);
  void SweepLoop();

  const HostSettings settings_;
  std::filesystem::path wwwroot_;  // resolved when it exists
  std::unique_ptr<services::THandlers> handlers_;
  NewSessionHook newSession_;
  PageFactory newPage_;
  CompressedCache staticCache_;
  ReplyBudget replies_;  // before pool_, whose admission asks it
  WorkerPool pool_;
  SessionTable sessions_;  // after pool_: its sessions' queues refer to the pool
  std::atomic<bool> shuttingDown_{false};

  std::mutex sweepMutex_;
  std::condition_variable sweepWake_;
  bool sweepStop_ = false;  // guarded by sweepMutex_
  std::thread sweeper_;     // last: started when everything above is ready
};

// True for "/$/Start" and "/$/Start/", in any letter case.
bool IsStartPath(std::string_view path);
// True for "/rest/cancel", in any letter case.
bool IsCancelPath(std::string_view path);

}  // namespace appweb::host
