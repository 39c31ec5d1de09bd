// The host's request handling (see Application.h).
#include "host/Application.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <exception>
#include <stdexcept>

#include "common/DetailedError.h"
#include "common/Retryable.h"
#include "common/Text.h"
#include "host/Compression.h"
#include "host/HttpDate.h"
#include "host/Pages.h"
#include "host/SessionCookie.h"
#include "host/StartExchange.h"
#include "host/StaticFiles.h"
#include "services/BodyStream.h"
#include "services/Content.h"
#include "services/Params.h"

namespace appweb::host {

namespace {

// Room for compressed static files: the whole content folder several times over.
constexpr std::size_t kStaticCacheBytes = 16 << 20;

using common::EqualsNoCase;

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

// A request cancelled before its turn came, said as a cancelled statement says it.
constexpr std::string_view kCancelledMessage = "The query was cancelled.";

// The writer's side of a streamed body, as the services see it.
class BodyWriter final : public services::TReplyStream {
 public:
  explicit BodyWriter(services::TBodyStream& stream) : stream_(&stream) {}
  bool Write(std::string_view bytes) override { return stream_->Write(bytes); }

 private:
  services::TBodyStream* stream_;  // not owned
};

// One line of the server's log (standard error, which the service manager keeps): the
// full text of a failure, of which a reply may show only a part.
void LogError(std::string_view text) {
  std::string line = FormatHttpDate(std::time(nullptr));
  line.append(" Error: ").append(text).append("\n");
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// The one error reply, for the exception being handled: 500 with its message (503 for
// a retryable one), never cached; its full text goes to the log. Called only from
// Answered's catch block.
services::THttpReply FailureReply() {
  std::string message;
  try {
    throw;
  } catch (const common::Retryable& e) {
    // Busy, not wrong (no free database server connection): to be sent again.
    const auto* error = dynamic_cast<const std::exception*>(&e);
    services::THttpReply reply = BusyReply(error != nullptr ? error->what() : "Busy.");
    reply.headers.emplace_back("Cache-Control", "no-cache");
    return reply;
  } catch (const common::DetailedError& e) {
    LogError(e.Detail());
    message = e.what();
  } catch (const std::exception& e) {
    LogError(e.what());
    message = e.what();
  } catch (...) {
    message = "An unknown error occurred.";
    LogError(message);
  }
  services::THttpReply reply = ErrorReply(500, services::CurrentFailureTitle(), message);
  reply.headers.emplace_back("Cache-Control", "no-cache");
  return reply;
}

// The host's one error boundary: what answer gives or, when it throws, the one error
// reply. Every request passes here, on the calling thread (Handle) and again in its
// session's job (RunInSession).
template <class Answer>
auto Answered(Answer&& answer) -> decltype(answer()) {
  try {
    return answer();
  } catch (...) {
    return FailureReply();
  }
}

// The session as the data services see it. The host marks the session accessed itself,
// once, at the end of every request (Application::RunInSession), so the services' own
// call at the start of their work has nothing to add.
class ServiceSession final : public services::SessionHandle {
 public:
  void MarkAccess() override {}
};

}  // namespace

bool IsStartPath(std::string_view path) {
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return EqualsNoCase(path, "/$/Start");
}

bool IsCancelPath(std::string_view path) { return EqualsNoCase(path, "/rest/cancel"); }

Application::Application(const HostSettings& settings, const std::filesystem::path& wwwroot,
                         std::unique_ptr<services::THandlers> handlers, NewSessionHook newSession,
                         PageFactory newPage, const TimeSource& clock)
    : settings_(settings),
      handlers_(std::move(handlers)),
      newSession_(std::move(newSession)),
      newPage_(std::move(newPage)),
      staticCache_(kStaticCacheBytes),
      replies_(settings.maxUnsentBytesPerAddress, settings.maxUnsentBytes),
      pool_(settings.workerThreads,
            {settings.maxAdhocStatements, settings.maxAdhocStatementsPerAddress,
             [this](const std::string& address) { return replies_.MayStart(address); }}),
      sessions_(pool_, clock,
                {std::chrono::seconds(settings.newSessionTimeoutSeconds),
                 std::chrono::seconds(settings.sessionTimeoutSeconds),
                 static_cast<std::size_t>(settings.maxSessions),
                 static_cast<std::size_t>(settings.maxNewSessions),
                 static_cast<std::size_t>(settings.maxSessionsPerAddress)}) {
  std::error_code ec;
  wwwroot_ = std::filesystem::canonical(wwwroot, ec);
  if (ec) wwwroot_ = std::filesystem::absolute(wwwroot, ec);
  replies_.SetOnRelease([this] { pool_.Recheck(); });
  sweeper_ = std::thread([this] { SweepLoop(); });
}

Application::~Application() { FreeAllSessions(); }

void Application::Handle(HostRequest request, ReplyCallback done) {
  std::optional<services::THttpReply> now = Answered([&] { return Route(request, done); });
  // A request handed to its session's queue took `done` with it; that job answers.
  if (now && done) done(std::move(*now));
}

std::optional<services::THttpReply> Application::Route(HostRequest& request,
                                                       ReplyCallback& done) {
  const services::THttpRequest& http = request.http;
  if (IsStaticPath(http.path)) {
    services::THttpReply reply;
    if (http.method == "GET" || http.method == "HEAD") {
      reply = ServeStaticFile(wwwroot_, http.path, request.ifModifiedSince);
    } else {
      reply = ErrorReply(405, "Method Not Allowed", "A file can only be fetched.");
      reply.headers.emplace_back("Allow", "GET, HEAD");
    }
    return FinishStatic(request, std::move(reply));
  }
  if (shuttingDown_) return Finish(request, BusyReply("The server is shutting down."));
  // Only the methods of a browser's start exchange reach a session (or make one).
  if (http.method != "GET" && http.method != "HEAD" && http.method != "POST") {
    services::THttpReply reply =
        ErrorReply(405, "Method Not Allowed", "Only GET, HEAD and POST are answered here.");
    reply.headers.emplace_back("Allow", "GET, HEAD, POST");
    return Finish(request, std::move(reply));
  }
  const std::optional<std::string> id = SessionIdFromCookies(request.cookies);
  if (!id) return StartSession(request, done);
  SessionTable::Found found = sessions_.Acquire(*id);
  if (found.status != SessionTable::Status::Live) {
    return Finish(request, SessionRefusedReply(found.status));
  }
  std::shared_ptr<HostSession> session = std::move(found.session);
  HostSession& s = *session;
  if (IsCancelPath(http.path)) {
    // Served here, beside the queue: the request it stops may be the one holding it.
    services::THttpReply reply = Answered([&] { return Cancel(s, http); });
    sessions_.Release(s);
    return Finish(request, std::move(reply));
  }
  // Known by its name from now on, so that a cancel finds it waiting or running.
  s.Track(request.requestId, request.abandon);
  const services::TCustomContent* handler = handlers_->Find(http.path);
  const bool adhoc = handler != nullptr && handler->RunsAdhocStatements(http);
  // An idle session's reply that the process keeps is answered here, without the hop
  // to a worker; the claim on the session's queue keeps its later requests behind it.
  // When there is no such reply, the request is queued as the claim's own job, ahead
  // of any that came meanwhile.
  bool claimed = false;
  if (handler != nullptr && (!adhoc || replies_.MayStart(request.clientAddress))) {
    claimed = s.Queue().TryClaim();
    if (claimed) {
      if (std::optional<services::THttpReply> kept = KeptReply(s, *handler, request)) {
        s.Untrack(request.requestId);
        s.MarkAccess();
        sessions_.Release(s);
        s.Queue().Leave();
        return kept;
      }
    }
  }
  bool queued;
  if (adhoc) {
    // Within the bound on ad-hoc work; past it, the request waits its turn for a while
    // and is then refused, its session released as after any request. Of the two jobs
    // exactly one runs, so they share the request and its callback.
    auto waiting = std::make_shared<HostRequest>(std::move(request));
    auto reply = std::make_shared<ReplyCallback>(std::move(done));
    WorkerPool::Admission admission{
        waiting->clientAddress,
        std::chrono::steady_clock::now() + std::chrono::milliseconds(settings_.adhocQueueWaitMs),
        [this, session, waiting, reply] {
          RunInSession(
              *session, *reply,
              [&] {
                return Finish(*waiting,
                              BusyReply("The server is running as many ad-hoc queries as it "
                                        "may. Please try again in a moment."));
              },
              waiting.get());
        }};
    queued = s.Queue().PostLimited(
        [this, session, waiting, reply] {
          RunInSession(
              *session, *reply, [&] { return SessionReply(*session, *waiting); }, waiting.get());
        },
        std::move(admission), claimed);
  } else {
    queued = s.Queue().Post([this, session = std::move(session), request = std::move(request),
                             done = std::move(done)]() mutable {
      RunInSession(*session, done, [&] { return SessionReply(*session, request); }, &request);
    }, claimed);
  }
  if (!queued) sessions_.Release(s);  // the pool has stopped; the connection is dropped
  return std::nullopt;
}

std::string Application::StartAddress(const services::THttpRequest& request, int step) const {
  // A service asked without a session is no address to come back to: the page is.
  if (handlers_->Find(request.path) != nullptr) return StartTarget("/", "", step);
  return StartTarget(request.path, request.query, step);
}

std::optional<services::THttpReply> Application::StartSession(HostRequest& request,
                                                              ReplyCallback& done) {
  std::shared_ptr<HostSession> session = sessions_.Create(request.clientAddress);
  if (!session) {
    return Finish(request, BusyReply("The server holds as many sessions as it may, all of them "
                                     "busy. Please try again in a moment."));
  }
  HostSession& s = *session;
  const bool queued = s.Queue().Post([this, session, request = std::move(request),
                                      done = std::move(done)]() mutable {
    RunInSession(*session, done, [&] { return NewSessionReply(*session, request); });
  });
  if (!queued) sessions_.Remove(s.Id());
  return std::nullopt;
}

void Application::RunInSession(HostSession& session, const ReplyCallback& done,
                               const std::function<services::THttpReply()>& answer,
                               const HostRequest* request) {
  services::THttpReply reply = Answered(answer);
  const bool streamed = static_cast<bool>(reply.bodyWriter) && request != nullptr;
  if (streamed) StreamReply(session, std::move(reply), done, *request);
  if (request != nullptr) session.Untrack(request->requestId);
  // The one place where a session is marked accessed: at the end of each of its
  // requests, answered or failed, so that its time-out counts from the end of the last
  // one. A session the request ended is left as it is.
  if (!session.Ended()) session.MarkAccess();
  sessions_.Release(session);
  if (streamed) return;
  // The session's next request may start (or be answered from what is kept) as soon
  // as this one's reply is on its way.
  session.Queue().EndTurn();
  done(std::move(reply));
}

void Application::StreamReply(HostSession& session, services::THttpReply reply,
                              const ReplyCallback& done, const HostRequest& request) {
  // The writer stops waiting for a slow client once the request is abandoned (its
  // client gone) or cancelled.
  std::function<bool()> stopped;
  if (request.abandon) stopped = [abandon = request.abandon] { return abandon->Abandoned(); };
  auto stream = std::make_shared<services::TBodyStream>(
      static_cast<std::size_t>(settings_.writeBufferBytes), std::move(stopped));
  if (request.http.method == "HEAD") stream->Close();
  std::function<void(services::TReplyStream&)> writer = std::move(reply.bodyWriter);
  reply.bodyWriter = nullptr;
  reply.stream = stream;
  done(std::move(reply));
  // The writer runs (also for HEAD, whose first write fails at once) within the
  // request's abandon scope, so that a client that goes or a cancel stops its
  // statement; it is gone before the session is released, so what it holds goes back
  // to the agent here.
  SessionData* data = session.Data();
  const auto write = [&] {
    try {
      const SessionInterrupt interrupt = data != nullptr ? data->Interrupt() : SessionInterrupt{};
      RequestAbandon::Scope scope(request.abandon.get(), interrupt);
      if (scope.Gone()) throw std::runtime_error("The request was abandoned.");
      BodyWriter out(*stream);
      writer(out);
      stream->Finish();
    } catch (...) {
      stream->Abort();
    }
    writer = nullptr;
  };
  try {
    if (data != nullptr) {
      data->RunCurrent(write);
    } else {
      write();
    }
  } catch (...) {
    stream->Abort();  // what the writer held could not be handed back in order
  }
}

services::THttpReply Application::Cancel(HostSession& session,
                                         const services::THttpRequest& request) {
  const services::TQueryFields fields = services::QueryFields(request);
  const bool known = session.Cancel(std::string(fields.Values("request")));
  services::THttpReply reply;
  reply.contentType = "application/json";
  reply.body = known ? "{\"cancelled\":true}" : "{\"cancelled\":false}";
  reply.headers.emplace_back("Cache-Control", "no-cache");
  return reply;
}

services::THttpReply Application::NewSessionReply(HostSession& session,
                                                  const HostRequest& request) {
  // Until the cookie has gone out nobody can reach the session again: if anything here
  // fails, the session goes at once.
  struct EndUnlessStarted {
    Application* app;
    HostSession* session;
    bool started = false;
    ~EndUnlessStarted() {
      if (!started) app->EndSession(*session);
    }
  } guard{this, &session};
  session.SetData(newSession_());
  // The start exchange: on to the same address with the marker's next step, until a
  // browser that came back without its cookie that often refuses cookies.
  const int step = StartStep(request.http.query);
  services::THttpReply reply =
      step >= kStartLeads
          ? StartPageReply(StartPageKind::CookiesRefused)
          : StartPageReply(StartPageKind::NewSession, StartAddress(request.http, step + 1));
  reply.headers.emplace_back("Set-Cookie",
                             SetSessionCookie(session.Id(), session.NextTrackingNumber()));
  reply.headers.emplace_back("Cache-Control", "no-cache");
  reply = Finish(request, std::move(reply));
  guard.started = true;
  return reply;
}

services::THttpReply Application::SessionReply(HostSession& session, const HostRequest& request) {
  services::THttpReply reply;
  if (session.Ended()) {
    reply = SessionRefusedReply(SessionTable::Status::Invalid);
  } else if (IsStartPath(request.http.path)) {
    EndSession(session);
    reply = StartPageReply(StartPageKind::SessionEnded);
    reply.headers.emplace_back("Set-Cookie", RemoveSessionCookie());
  } else {
    // The client may go away while its request is served: from here on that stops
    // the session's statement. A request whose client went before it began is not
    // served; its reply is never read, the transport only counts it as ended.
    SessionData* data = session.Data();
    const SessionInterrupt interrupt = data != nullptr ? data->Interrupt() : SessionInterrupt{};
    RequestAbandon::Scope scope(request.abandon.get(), interrupt);
    if (scope.Gone() && request.abandon->Cancelled()) {
      reply = ErrorReply(500, "Error", kCancelledMessage);
    } else if (scope.Gone()) {
      reply = ErrorReply(503, "Service Unavailable", "The client has gone away.");
    } else if (data != nullptr) {
      // A session without data (a hook that gave none) still answers: with no agent
      // current, what needs one fails with the error reply.
      data->RunCurrent([&] { reply = Dispatch(session, request.http); });
    } else {
      reply = Dispatch(session, request.http);
    }
    return AnsweredInSession(session, request, std::move(reply));
  }
  reply.headers.emplace_back("Cache-Control", "no-cache");
  return Finish(request, std::move(reply));
}

services::THttpReply Application::AnsweredInSession(HostSession& session, const HostRequest& request,
                                                    services::THttpReply reply) {
  CheckReplySize(reply);
  if (reply.status != 404 && reply.status != 302) {
    reply.headers.emplace_back("Set-Cookie",
                               SetSessionCookie(session.Id(), session.NextTrackingNumber()));
  }
  reply.headers.emplace_back("Cache-Control", "no-cache");
  return Finish(request, std::move(reply));
}

std::optional<services::THttpReply> Application::KeptReply(HostSession& session,
                                                           const services::TCustomContent& handler,
                                                           const HostRequest& request) {
  // What the job would answer otherwise: an ended session's refusal, a cancelled or
  // abandoned request's error.
  SessionData* data = session.Data();
  if (data == nullptr || session.Ended()) return std::nullopt;
  if (request.abandon && (request.abandon->Abandoned() || request.abandon->Cancelled())) {
    return std::nullopt;
  }
  services::THttpReply reply;
  bool kept = false;
  try {
    data->RunCurrent([&] { kept = handler.AnswerKept(request.http, reply); });
  } catch (...) {
    return std::nullopt;  // the job then meets the same trouble and reports it
  }
  if (!kept) return std::nullopt;
  return Answered([&] { return AnsweredInSession(session, request, std::move(reply)); });
}

void Application::CheckReplySize(const services::THttpReply& reply) const {
  if (static_cast<std::int64_t>(reply.body.size()) <= settings_.maxReplyBytes) return;
  throw std::length_error("The reply would take " + std::to_string(reply.body.size()) +
                          " bytes, more than the largest reply the server sends (maxReplyBytes, " +
                          std::to_string(settings_.maxReplyBytes) +
                          " bytes). Ask for fewer rows per page, or fewer or shorter columns.");
}

services::THttpReply Application::Dispatch(HostSession& session,
                                           const services::THttpRequest& request) {
  services::THttpReply reply;
  if (services::TCustomContent* handler = handlers_->Find(request.path)) {
    ServiceSession handle;
    handler->Execute(request, reply, handle);
    return reply;
  }
  // The start exchange's last step: the browser came back with its cookie; on to the
  // address it asked for, without our marker.
  if (StartStep(request.query) > 0) return RedirectReply(StartTarget(request.path, request.query, 0));
  if (request.path == "/") {
    // Made on first use; a factory that throws leaves no page behind, so the next
    // request tries again.
    if (!session.Page()) session.SetPage(newPage_());
    reply.body = session.Page()();
    return reply;
  }
  return NotFoundReply();
}

void Application::EndSession(HostSession& session) {
  sessions_.Remove(session.Id());
  session.SetEnded();
  session.Free();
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
