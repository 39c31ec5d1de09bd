// The host's request handling (see Application.h).
#include "host/Application.h"

#include <cctype>
#include <exception>

#include "common/Text.h"
#include "db/SessionAgent.h"
#include "host/Compression.h"
#include "host/Pages.h"
#include "host/SessionCookie.h"
#include "host/StaticFiles.h"
#include "page/MainForm.h"

namespace appweb::host {

namespace {

// Room for compressed static files: the whole content folder several times over.
constexpr std::size_t kStaticCacheBytes = 16 << 20;

using common::EqualsNoCase;

// The start page's address carries the marker: a browser that comes back with it and
// without its cookie refuses cookies.
bool HasStartMarker(const services::THttpRequest& request) {
  if (request.path != "/") return false;
  std::string_view q = request.query;
  while (!q.empty()) {
    const std::size_t amp = q.find('&');
    if (q.substr(0, amp) == kStartMarkerQuery) return true;
    q = amp == std::string_view::npos ? std::string_view() : q.substr(amp + 1);
  }
  return false;
}

services::THttpReply SessionRefusedReply(SessionTable::Status status) {
  services::THttpReply reply =
      status == SessionTable::Status::Expired
          ? ErrorReply(500, "Session expired",
                       "Your session has expired. The next request starts a new one.")
          : ErrorReply(500, "Session not found",
                       "Your session is not known to the server (it may have ended, or the "
                       "server may have restarted). The next request starts a new one.");
  reply.headers.emplace_back("Set-Cookie", RemoveSessionCookie());
  reply.headers.emplace_back("Cache-Control", "no-cache");
  return reply;
}

services::THttpReply BusyReply(std::string_view message) {
  services::THttpReply reply = ErrorReply(503, "Service Unavailable", message);
  reply.headers.emplace_back("Retry-After", "1");
  return reply;
}

// The message of whatever a job threw.
std::string CurrentExceptionMessage() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "An unknown error occurred.";
  }
}

}  // namespace

bool IsStartPath(std::string_view path) {
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return EqualsNoCase(path, "/$/Start");
}

Application::Application(const HostSettings& settings, const std::filesystem::path& wwwroot,
                         std::unique_ptr<services::THandlers> handlers,
                         NewSessionHook newSession, const TimeSource& clock)
    : settings_(settings),
      handlers_(std::move(handlers)),
      newSession_(std::move(newSession)),
      staticCache_(kStaticCacheBytes),
      pool_(settings.workerThreads),
      sessions_(pool_, clock,
                {std::chrono::seconds(settings.newSessionTimeoutSeconds),
                 std::chrono::seconds(settings.sessionTimeoutSeconds),
                 static_cast<std::size_t>(settings.maxSessions)}) {
  std::error_code ec;
  wwwroot_ = std::filesystem::canonical(wwwroot, ec);
  if (ec) wwwroot_ = std::filesystem::absolute(wwwroot, ec);
  sweeper_ = std::thread([this] { SweepLoop(); });
}

Application::~Application() { FreeAllSessions(); }

void Application::Handle(HostRequest request, ReplyCallback done) {
  const services::THttpRequest& http = request.http;
  if (IsStaticPath(http.path)) {
    services::THttpReply reply;
    if (http.method == "GET" || http.method == "HEAD") {
      reply = ServeStaticFile(wwwroot_, http.path, request.ifModifiedSince);
    } else {
      reply = ErrorReply(405, "Method Not Allowed", "A file can only be fetched.");
      reply.headers.emplace_back("Allow", "GET, HEAD");
    }
    done(FinishStatic(request, std::move(reply)));
    return;
  }
  if (shuttingDown_) {
    done(Finish(request, BusyReply("The server is shutting down.")));
    return;
  }
  const std::optional<std::string> id = SessionIdFromCookies(request.cookies);
  if (!id) {
    StartSession(std::move(request), std::move(done));
    return;
  }
  SessionTable::Found found = sessions_.Acquire(*id);
  if (found.status != SessionTable::Status::Live) {
    done(Finish(request, SessionRefusedReply(found.status)));
    return;
  }
  std::shared_ptr<HostSession> session = std::move(found.session);
  HostSession& s = *session;
  const bool queued = s.Queue().Post(
      [this, session = std::move(session), request = std::move(request), done = std::move(done)]() mutable {
        ServeInSession(*session, request, done);
      });
  if (!queued) sessions_.Release(s);  // the pool has stopped; the connection is dropped
}

void Application::StartSession(HostRequest request, ReplyCallback done) {
  std::shared_ptr<HostSession> session = sessions_.Create();
  if (!session) {
    done(Finish(request, BusyReply("The server holds as many sessions as it may. Please try "
                                   "again in a minute.")));
    return;
  }
  HostSession& s = *session;
  const bool queued = s.Queue().Post([this, session, request = std::move(request),
                                      done = std::move(done)]() mutable {
    services::THttpReply reply;
    try {
      {
        db::AgentScope scope(nullptr);  // the session has no agent yet
        newSession_(*session);
      }
      reply = StartPageReply(HasStartMarker(request.http) ? StartPageKind::CookiesRefused
                                                          : StartPageKind::NewSession);
      reply.headers.emplace_back("Set-Cookie",
                                 SetSessionCookie(session->Id(), session->NextTrackingNumber()));
      reply.headers.emplace_back("Cache-Control", "no-cache");
      reply = Finish(request, std::move(reply));
      session->MarkAccess();
      sessions_.Release(*session);
    } catch (...) {
      // No cookie went out, so nobody can reach the session again: it goes at once.
      sessions_.Remove(session->Id());
      session->Free();
      reply = ErrorReply(500, "Error", CurrentExceptionMessage());
    }
    done(std::move(reply));
  });
  if (!queued) sessions_.Remove(s.Id());
}

void Application::ServeInSession(HostSession& session, const HostRequest& request,
                                 ReplyCallback& done) {
  services::THttpReply reply;
  try {
    if (session.Ended()) {
      reply = SessionRefusedReply(SessionTable::Status::Invalid);
    } else if (IsStartPath(request.http.path)) {
      sessions_.Remove(session.Id());
      session.SetEnded();
      session.Free();
      reply = StartPageReply(StartPageKind::SessionEnded);
      reply.headers.emplace_back("Set-Cookie", RemoveSessionCookie());
    } else {
      bool failed = false;
      try {
        db::AgentScope scope(session.Agent());
        reply = Dispatch(session, request.http);
      } catch (...) {
        failed = true;
        reply = ErrorReply(500, "Error", CurrentExceptionMessage());
      }
      session.MarkAccess();
      if (!failed && reply.status != 404 && reply.status != 302) {
        reply.headers.emplace_back("Set-Cookie",
                                   SetSessionCookie(session.Id(), session.NextTrackingNumber()));
      }
    }
    reply.headers.emplace_back("Cache-Control", "no-cache");
    reply = Finish(request, std::move(reply));
  } catch (...) {
    reply = ErrorReply(500, "Error", CurrentExceptionMessage());
  }
  sessions_.Release(session);
  done(std::move(reply));
}

services::THttpReply Application::Dispatch(HostSession& session,
                                           const services::THttpRequest& request) {
  services::THttpReply reply;
  if (services::TCustomContent* handler = handlers_->Find(request.path)) {
    handler->Execute(request, reply, session);
    return reply;
  }
  if (request.path == "/") {
    if (session.Form() == nullptr) {
      // Made on first use; a creation handler that throws leaves no page behind, so the
      // next request tries again.
      auto form = std::make_unique<page::TMainForm>();
      form->IWAppFormCreate();
      session.SetForm(std::move(form));
    }
    reply.body = session.Form()->Render();
    return reply;
  }
  return NotFoundReply();
}

services::THttpReply Application::Finish(const HostRequest& request,
                                         services::THttpReply reply) const {
  if (reply.status == 200 && EqualsNoCase(reply.contentType, services::kHtmlType)) {
    reply.headers.emplace_back("X-UA-Compatible", "IE=EDGE");
  }
  CompressReply(request.acceptEncoding, reply);
  return reply;
}

services::THttpReply Application::FinishStatic(const HostRequest& request,
                                               services::THttpReply reply) {
  const Encoding encoding = ChooseEncoding(request.acceptEncoding);
  if (encoding == Encoding::None || !IsCompressible(reply)) return Finish(request, std::move(reply));
  // The file's version: its path, modification time and size; then the encoding.
  std::string key = request.http.path;
  for (const auto& [name, value] : reply.headers) {
    if (name == "Last-Modified") key.append("\n").append(value);
  }
  key.append("\n").append(std::to_string(reply.body.size()));
  key.append("\n").append(std::to_string(static_cast<int>(encoding)));
  std::shared_ptr<const std::string> body = staticCache_.Find(key);
  if (!body) {
    body = std::make_shared<const std::string>(Compress(reply.body, encoding));
    staticCache_.Store(key, body);
  }
  SetCompressedBody(reply, *body, encoding);
  return reply;
}

std::size_t Application::SweepExpired() {
  std::vector<std::shared_ptr<HostSession>> expired = sessions_.TakeExpired();
  for (const auto& session : expired) session->Free();
  return expired.size();
}

void Application::SweepLoop() {
  std::unique_lock lock(sweepMutex_);
  const auto interval = std::chrono::seconds(settings_.sweepIntervalSeconds);
  while (!sweepWake_.wait_for(lock, interval, [this] { return sweepStop_; })) {
    lock.unlock();
    SweepExpired();
    lock.lock();
  }
}

std::size_t Application::FreeAllSessions() {
  {
    std::lock_guard lock(sweepMutex_);
    sweepStop_ = true;
  }
  sweepWake_.notify_all();
  if (sweeper_.joinable()) sweeper_.join();
  pool_.Stop();
  std::vector<std::shared_ptr<HostSession>> all = sessions_.TakeAll();
  for (const auto& session : all) session->Free();
  return all.size();
}

}  // namespace appweb::host
