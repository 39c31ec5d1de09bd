// The host's request handling, apart from the transport: a request comes in as plain
// data and its reply goes out through a callback. Static files are answered at once on
// the calling (I/O) thread; everything else finds its session by the IW_MyApp cookie
// and runs as a job in the session's FIFO on the worker pool: the new-session hook and
// the start page, the data services, the main page, "/$/Start". Every exception of a
// job is caught here, once, and becomes the error page. Replies are finished here too
// (X-UA-Compatible, compression), so the transport only writes them.
//
// A background thread frees expired sessions every sweep interval.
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
#include <string>
#include <thread>

#include "host/Clock.h"
#include "host/CompressedCache.h"
#include "host/SessionTable.h"
#include "host/Settings.h"
#include "host/WorkerPool.h"
#include "services/Content.h"
#include "services/HttpMessage.h"

namespace appweb::host {

// A request with the headers the host itself reads.
struct HostRequest {
  services::THttpRequest http;
  std::string cookies;          // every Cookie header, joined by "; "
  std::string acceptEncoding;   // Accept-Encoding
  std::string ifModifiedSince;  // If-Modified-Since
};

using ReplyCallback = std::function<void(services::THttpReply)>;
// Gives a new session its agent (TIWServerController's hook); may throw.
using NewSessionHook = std::function<void(HostSession&)>;

class Application {
 public:
  // wwwroot: the content folder (need not exist: every static request is then a 404).
  Application(const HostSettings& settings, const std::filesystem::path& wwwroot,
              std::unique_ptr<services::THandlers> handlers, NewSessionHook newSession,
              const TimeSource& clock);
  ~Application();  // FreeAllSessions()
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Answers the request through done, now or later, exactly once (unless the process
  // is stopping and the job is dropped).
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

 private:
  void StartSession(HostRequest request, ReplyCallback done);
  void ServeInSession(HostSession& session, const HostRequest& request, ReplyCallback& done);
  services::THttpReply Dispatch(HostSession& session, const services::THttpRequest& request);
  services::THttpReply Finish(const HostRequest& request, services::THttpReply reply) const;
  // Finish for a static file: its compressed copy comes from the cache when it can.
  services::THttpReply FinishStatic(const HostRequest& request, services::THttpReply reply);
  void SweepLoop();

  const HostSettings settings_;
  std::filesystem::path wwwroot_;  // resolved when it exists
  std::unique_ptr<services::THandlers> handlers_;
  NewSessionHook newSession_;
  CompressedCache staticCache_;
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

}  // namespace appweb::host
