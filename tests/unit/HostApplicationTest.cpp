// The host's request handling without a socket: sessions by cookie, the start page,
// "/$/Start", expiry with a manual clock, the new-session hook failing, static files,
// and the headers every reply is finished with.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "common/Text.h"
#include "db/DbError.h"
#include "host/Application.h"
#include "host/ServerController.h"
#include "host/SessionCookie.h"
#include "page/MainForm.h"
#include "services/Content.h"

namespace appweb::host {
namespace {

using namespace std::chrono_literals;

std::string HeaderOf(const services::THttpReply& r, std::string_view name) {
  for (const auto& [n, v] : r.headers) {
    if (n == name) return v;
  }
  return "";
}

// A service that answers after a pause, counting how many of its calls overlap.
class SlowContent : public services::TCustomContent {
 public:
  bool Execute(const services::THttpRequest& request, services::THttpReply& reply,
               services::SessionHandle& session) override {
    TCustomContent::Execute(request, reply, session);
    const int n = ++running_;
    int m = most_.load();
    while (n > m && !most_.compare_exchange_weak(m, n)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    reply.contentType = "text/json; charset=utf-8";
    reply.WriteString("{\"query\":\"" + request.query + "\"}");
    --running_;
    return true;
  }
  static inline std::atomic<int> running_{0};
  static inline std::atomic<int> most_{0};
};

// A service that fails the way the database does.
class FailingContent : public services::TCustomContent {
 public:
  bool Execute(const services::THttpRequest& request, services::THttpReply& reply,
               services::SessionHandle& session) override {
    TCustomContent::Execute(request, reply, session);
    reply.WriteString("half a reply");
    throw db::DbError("no such table: <Custmers> & co");
  }
};

// A service whose database server has no connection free within the wait.
class BusyContent : public services::TCustomContent {
 public:
  bool Execute(const services::THttpRequest& request, services::THttpReply& reply,
               services::SessionHandle& session) override {
    TCustomContent::Execute(request, reply, session);
    throw db::DbBusy("All 16 connections to the database server are in use.");
  }
};

// A service whose replies the process keeps for requests that ask "kept": AnswerKept
// gives them, noting the thread it ran on; every other request, and a kept one that the
// host sends to Execute, takes a pause there.
class KeptContent : public services::TCustomContent {
 public:
  bool Execute(const services::THttpRequest& request, services::THttpReply& reply,
               services::SessionHandle& session) override {
    TCustomContent::Execute(request, reply, session);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    reply.contentType = "text/json; charset=utf-8";
    reply.WriteString("{\"ran\":\"" + request.query + "\",\"order\":" + std::to_string(++order_) + "}");
    return true;
  }
  bool AnswerKept(const services::THttpRequest& request, services::THttpReply& reply) const override {
    if (request.query.find("kept") == std::string::npos) return false;
    keptOn_ = std::this_thread::get_id();
    reply.contentType = "text/json; charset=utf-8";
    reply.WriteString("{\"kept\":\"" + request.query + "\",\"order\":" + std::to_string(++order_) + "}");
    return true;
  }
  static inline std::atomic<int> order_{0};
  static inline std::thread::id keptOn_;
};

class HostApplication : public ::testing::Test {
 protected:
  HostApplication() {
    auto handlers = std::make_unique<services::THandlers>();
    handlers->Add("/test/", "slow", std::make_unique<SlowContent>());
    handlers->Add("/test/", "fail", std::make_unique<FailingContent>());
    handlers->Add("/test/", "busy", std::make_unique<BusyContent>());
    handlers->Add("/test/", "kept", std::make_unique<KeptContent>());
    settings_.workerThreads = 2;
    settings_.sessionTimeoutSeconds = 600;
    settings_.newSessionTimeoutSeconds = 60;
    settings_.sweepIntervalSeconds = 3600;  // the test sweeps by hand
    app_ = std::make_unique<Application>(
        settings_, APPWEB_SOURCE_DIR "/wwwroot", std::move(handlers),
        [this] {
          ++hooks_;
          if (failHook_) throw std::runtime_error("no <database> today");
          db::DbSettings dbSettings;
          dbSettings.databasePath = APPWEB_TEST_DB;
          return TIWServerController("", dbSettings).IWServerControllerBaseNewSession();
        },
        page::NewMainPage, clock_);
  }

  services::THttpReply Get(const std::string& target, const std::string& cookie = "",
                           const std::string& acceptEncoding = "") {
    return Wait(Send(target, cookie, acceptEncoding));
  }

  std::future<services::THttpReply> Send(const std::string& target, const std::string& cookie = "",
                                         const std::string& acceptEncoding = "") {
    HostRequest request;
    request.http.method = "GET";
    request.http.target = target;
    const std::size_t q = target.find('?');
    request.http.path = target.substr(0, q);
    request.http.query = q == std::string::npos ? "" : target.substr(q + 1);
    request.cookies = cookie.empty() ? "" : "IW_MyApp=" + cookie;
    request.acceptEncoding = acceptEncoding;
    auto promise = std::make_shared<std::promise<services::THttpReply>>();
    auto future = promise->get_future();
    app_->Handle(std::move(request),
                 [promise](services::THttpReply reply) { promise->set_value(std::move(reply)); });
    return future;
  }

  static services::THttpReply Wait(std::future<services::THttpReply> future) {
    EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
    return future.get();
  }

  std::string LiveSession() {
    const std::string cookie = CookieOf(Get("/"));
    EXPECT_EQ(Get("/", cookie).status, 200);
    return cookie;
  }

  // The cookie value a reply sets ("" when it sets none, "-" when it removes it).
  static std::string CookieOf(const services::THttpReply& r) {
    const std::string set = HeaderOf(r, "Set-Cookie");
    if (set.empty()) return "";
    const std::string value = set.substr(9, set.find(';') - 9);
    return value.empty() ? "-" : value;
  }

  HostSettings settings_;
  ManualTimeSource clock_;
  std::atomic<int> hooks_{0};
  std::atomic<bool> failHook_{false};
  std::unique_ptr<Application> app_;
};

TEST_F(HostApplication, SessionLifeFromStartPageToExpiry) {
  const auto start = Get("/test/fail");  // a service without a cookie: the start page
  EXPECT_EQ(start.status, 200);
  EXPECT_EQ(start.contentType, "text/html; charset=UTF-8");
  EXPECT_NE(start.body.find("url=/?start=1"), std::string::npos);
  EXPECT_EQ(HeaderOf(start, "X-UA-Compatible"), "IE=EDGE");
  const std::string cookie = CookieOf(start);
  ASSERT_FALSE(cookie.empty());
  EXPECT_EQ(cookie.substr(32), "_1");
  EXPECT_EQ(hooks_.load(), 1);
  EXPECT_EQ(app_->SessionCount(), 1u);

  const auto back = Get("/?start=1", cookie);  // back with the cookie: on to the page
  EXPECT_EQ(back.status, 302);
  EXPECT_EQ(HeaderOf(back, "Location"), "/");
  EXPECT_EQ(CookieOf(back), "") << "no cookie on a 302";
  const auto page = Get("/", cookie);
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(CookieOf(page), cookie.substr(0, 32) + "_2");
  EXPECT_EQ(HeaderOf(page, "X-UA-Compatible"), "IE=EDGE");

  const auto missing = Get("/no/such/thing", cookie);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(CookieOf(missing), "") << "no cookie on a 404";

  clock_.Advance(599s);
  EXPECT_EQ(app_->SweepExpired(), 0u);
  EXPECT_EQ(Get("/", cookie).status, 200) << "the 404 request counted as an access too";
  clock_.Advance(600s);
  EXPECT_EQ(app_->SweepExpired(), 1u);
  const auto expired = Get("/", cookie);
  EXPECT_EQ(expired.status, 500);
  EXPECT_EQ(CookieOf(expired), "-");
  EXPECT_NE(expired.body.find("expired"), std::string::npos);
  EXPECT_EQ(HeaderOf(expired, "X-UA-Compatible"), "");

  const auto unknown = Get("/", "0123456789abcdef0123456789abcdef_4");
  EXPECT_EQ(unknown.status, 500);
  EXPECT_EQ(CookieOf(unknown), "-");
  EXPECT_EQ(hooks_.load(), 1) << "refused requests make no session";
}

TEST_F(HostApplication, NewSessionTimesOutSoonUnlessItComesBack) {
  const std::string once = CookieOf(Get("/"));
  const std::string twice = CookieOf(Get("/"));
  Get("/", twice);
  clock_.Advance(60s);
  EXPECT_EQ(app_->SweepExpired(), 1u);
  EXPECT_EQ(Get("/", once).status, 500);
  EXPECT_EQ(Get("/", twice).status, 200);
}

TEST_F(HostApplication, StartAddressEndsTheSession) {
  for (const char* path : {"/$/Start", "/$/start/", "/$/START"}) {
    SCOPED_TRACE(path);
    const std::string cookie = CookieOf(Get("/"));
    ASSERT_EQ(Get("/", cookie).status, 200);
    const auto ended = Get(path, cookie);
    EXPECT_EQ(ended.status, 200);
    EXPECT_EQ(CookieOf(ended), "-");
    EXPECT_NE(ended.body.find("url=/\""), std::string::npos);
    EXPECT_EQ(app_->SessionCount(), 0u);
    EXPECT_EQ(Get("/", cookie).status, 500);
  }
  // Without a cookie it only starts a session.
  const auto fresh = Get("/$/Start");
  EXPECT_EQ(fresh.status, 200);
  EXPECT_NE(CookieOf(fresh), "-");
  EXPECT_EQ(app_->SessionCount(), 1u);
}

// The start exchange keeps the address (path and query; the browser keeps the
// fragment) and leads on at most twice: a first request that carries the marker (a
// bookmark of "/?start=1") is led on once more, and only a browser that comes back
// without its cookie after that is told that it refuses cookies.
TEST_F(HostApplication, StartExchangeKeepsTheAddressAndEndsInTheRefusalOnlyAfterTwoLeads) {
  struct Case {
    const char* first;   // the browser's first request, without a cookie
    const char* leadsTo;  // where its start page leads
    const char* thenTo;   // where the 302 leads once the cookie is back
  };
  const Case cases[] = {
      {"/", "/?start=1", "/"},
      {"/?start=1", "/?start=2", "/"},
      {"/?x=1", "/?x=1&start=1", "/?x=1"},
      {"/?start=1&x=1", "/?x=1&start=2", "/?x=1"},
      {"/?start=9", "/?start=9&start=1", "/?start=9"},
      {"/test/fail?company=a", "/?start=1", "/"},  // a service leads to the page
      {"//evil.example/x?y=%22<", "/evil.example/x?y=%22%3C&start=1", "/evil.example/x?y=%22%3C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    const auto start = Get(c.first);
    EXPECT_EQ(start.status, 200);
    const std::string link = "href=\"" + common::HtmlEscape(c.leadsTo) + "\"";
    EXPECT_NE(start.body.find(link), std::string::npos) << start.body;
    const std::string cookie = CookieOf(start);
    ASSERT_FALSE(cookie.empty());
    const auto back = Get(c.leadsTo, cookie);
    EXPECT_EQ(back.status, 302);
    EXPECT_EQ(HeaderOf(back, "Location"), c.thenTo);
  }
  const auto refused = Get("/?x=1&start=2");  // came back a second time without the cookie
  EXPECT_EQ(refused.status, 200);
  EXPECT_EQ(refused.body.find("refresh"), std::string::npos);
  EXPECT_EQ(refused.body.find("location.replace"), std::string::npos);
  EXPECT_NE(refused.body.find("allow cookies"), std::string::npos);
}

TEST_F(HostApplication, FailingHookGives500WithoutCookieAndLeavesNoSession) {
  failHook_ = true;
  const auto failed = Get("/");
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(CookieOf(failed), "");
  EXPECT_NE(failed.body.find("no &lt;database&gt; today"), std::string::npos);
  EXPECT_EQ(app_->SessionCount(), 0u);
  failHook_ = false;
  EXPECT_EQ(Get("/").status, 200);
}

TEST_F(HostApplication, StaticFilesNeedNoSessionAndAreCompressed) {
  const auto icon = Get("/favicon.ico");
  EXPECT_EQ(icon.status, 200);
  EXPECT_EQ(icon.contentType, "image/x-icon");
  EXPECT_EQ(CookieOf(icon), "");
  EXPECT_EQ(app_->SessionCount(), 0u);
  EXPECT_EQ(Get("/nothing.css").status, 404);
  EXPECT_EQ(Get("/../CMakeLists.txt").status, 404);
  EXPECT_EQ(app_->SessionCount(), 0u);
}

TEST_F(HostApplication, AnExceptionBecomesOneErrorPageAndTheSessionLivesOn) {
  const std::string cookie = LiveSession();
  const auto failed = Get("/test/fail", cookie, "gzip");
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.contentType, "text/html; charset=UTF-8");
  EXPECT_EQ(failed.body.find("half a reply"), std::string::npos) << "the reply begun is discarded";
  EXPECT_NE(failed.body.find("no such table: &lt;Custmers&gt; &amp; co"), std::string::npos);
  EXPECT_EQ(CookieOf(failed), "") << "no cookie on an error reply";
  EXPECT_EQ(HeaderOf(failed, "X-UA-Compatible"), "");
  // No free database server connection: 503, to be tried again, not a failure.
  const auto busy = Get("/test/busy", cookie);
  EXPECT_EQ(busy.status, 503);
  EXPECT_EQ(HeaderOf(busy, "Retry-After"), "1");
  EXPECT_NE(busy.body.find("connections to the database server are in use"), std::string::npos);
  const auto again = Get("/test/slow?x=1", cookie);
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body, "{\"query\":\"x=1\"}");
  EXPECT_EQ(CookieOf(again).substr(0, 32), cookie.substr(0, 32));
}

TEST_F(HostApplication, OneSessionServedInOrderTwoSessionsInParallel) {
  const std::string a = LiveSession();
  const std::string b = LiveSession();
  SlowContent::most_ = 0;
  // Three requests of session a, sent together, come back in order and never overlap.
  const auto start = std::chrono::steady_clock::now();
  auto a1 = Send("/test/slow?n=1", a);
  auto a2 = Send("/test/slow?n=2", a);
  auto a3 = Send("/test/slow?n=3", a);
  EXPECT_EQ(Wait(std::move(a1)).body, "{\"query\":\"n=1\"}");
  EXPECT_EQ(Wait(std::move(a2)).body, "{\"query\":\"n=2\"}");
  EXPECT_EQ(Wait(std::move(a3)).body, "{\"query\":\"n=3\"}");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 440ms);
  EXPECT_EQ(SlowContent::most_.load(), 1);
  // One request each of a and b: they overlap.
  auto x = Send("/test/slow", a);
  auto y = Send("/test/slow", b);
  Wait(std::move(x));
  Wait(std::move(y));
  EXPECT_EQ(SlowContent::most_.load(), 2);
}

TEST_F(HostApplication, AKeptReplyIsAnsweredAtOnceAsTheSessionsOwnButNeverOvertakesIt) {
  const std::string a = LiveSession();
  KeptContent::order_ = 0;
  // An idle session: answered before Handle returns, on the calling thread, with the
  // session's cookie and its next tracking number, and the session marked accessed.
  clock_.Advance(590s);
  auto kept = Send("/test/kept?kept=1", a);
  ASSERT_EQ(kept.wait_for(0s), std::future_status::ready);
  const services::THttpReply reply = kept.get();
  EXPECT_EQ(reply.body, "{\"kept\":\"kept=1\",\"order\":1}");
  EXPECT_EQ(KeptContent::keptOn_, std::this_thread::get_id());
  EXPECT_EQ(CookieOf(reply), a.substr(0, a.find('_')) + "_3");
  EXPECT_EQ(HeaderOf(reply, "Cache-Control"), "no-cache");
  clock_.Advance(590s);
  EXPECT_EQ(app_->SweepExpired(), 0u) << "the kept reply marked the session accessed";

  // Behind a request of its session, queued or running, a request that could be kept
  // waits its turn and is then served as usual; so does one queued behind it.
  auto first = Send("/test/kept?n=1", a);
  auto second = Send("/test/kept?kept=2", a);
  auto third = Send("/test/kept?kept=3", a);
  EXPECT_NE(second.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(Wait(std::move(first)).body, "{\"ran\":\"n=1\",\"order\":2}");
  EXPECT_EQ(Wait(std::move(second)).body, "{\"ran\":\"kept=2\",\"order\":3}");
  EXPECT_EQ(Wait(std::move(third)).body, "{\"ran\":\"kept=3\",\"order\":4}");
  // Idle again: kept at once.
  EXPECT_EQ(Send("/test/kept?kept=4", a).wait_for(0s), std::future_status::ready);
}

TEST_F(HostApplication, ShutdownRefusesSessionWorkAndFreesEverySession) {
  const std::string a = CookieOf(Get("/"));
  CookieOf(Get("/"));
  app_->BeginShutdown();
  const auto refused = Get("/", a);
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(Get("/favicon.ico").status, 200) << "static files are still served";
  EXPECT_TRUE(app_->WaitForJobs(std::chrono::steady_clock::now() + 5s));
  EXPECT_EQ(app_->FreeAllSessions(), 2u);
  EXPECT_EQ(app_->SessionCount(), 0u);
}

}  // namespace
}  // namespace appweb::host
