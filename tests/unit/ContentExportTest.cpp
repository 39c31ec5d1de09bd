// The export service on a real agent over a small database of every kind of column:
// each value's exact form in CSV and JSON Lines, the request's choices, what a cut
// export leaves at its end; file names; the streamed body between a writer and its
// connection (back-pressure, closing, cancelling); and a session's cancel of a named
// request.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "DbTestSupport.h"
#include "db/SessionAgent.h"
#include "host/Clock.h"
#include "host/RequestAbandon.h"
#include "host/Session.h"
#include "host/WorkerPool.h"
#include "services/BodyStream.h"
#include "services/Content.h"
#include "services/ContentExport.h"

namespace appweb::services {
namespace {

using namespace std::chrono_literals;

class NoSession : public SessionHandle {
 public:
  void MarkAccess() override {}
};

// Collects a streamed body; refuses writes once `stopAfter` pieces have come.
class StringStream : public TReplyStream {
 public:
  bool Write(std::string_view bytes) override {
    if (pieces >= stopAfter) return false;
    ++pieces;
    body.append(bytes);
    return true;
  }
  std::string body;
  int pieces = 0;
  int stopAfter = 1 << 30;
};

class ContentExport : public ::testing::Test {
 protected:
  ContentExport() {
    db::testing::MakeDatabase(
        file_,
        "CREATE TABLE T (i INTEGER, c CURRENCY, s SINGLE, d DOUBLE, dt DATETIME, b YESNO, "
        "m MEMO, o LONGBINARY, t TEXT);"
        "INSERT INTO T VALUES (1, 14.4, 0.15, 0.1, '1996-07-04 00:00:00', 1, "
        "'line1' || char(13, 10) || 'line2, \"q\"', x'00FF10', 'a,b');"
        "INSERT INTO T VALUES (2, -2.5, 3.0e38, 1e-7, '1996-07-04 13:05:09', 0, '', x'', "
        "'\u5408\u8ba1');"
        "INSERT INTO T VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);");
    RegisterContentHandlers(handlers_);
  }

  // Runs the service, then its body writer; the body, or the exception's message.
  std::string Export(const std::string& query, THttpReply* replyOut = nullptr,
                     StringStream* streamOut = nullptr) {
    THttpRequest request;
    request.method = "GET";
    request.path = "/rest/export";
    request.query = query;
    THttpReply reply;
    StringStream local;
    StringStream& stream = streamOut != nullptr ? *streamOut : local;
    db::AgentScope scope(&agent_);
    handlers_.Find("/rest/export")->Execute(request, reply, session_);
    EXPECT_TRUE(reply.bodyWriter);
    EXPECT_EQ(reply.body, "");
    try {
      reply.bodyWriter(stream);
    } catch (const std::exception& e) {
      stream.body += "<cut: " + std::string(e.what()) + ">";
    }
    reply.bodyWriter = nullptr;  // hands the query back
    if (replyOut != nullptr) *replyOut = std::move(reply);
    return stream.body;
  }

  db::testing::ScratchDir dir_;
  std::string file_ = dir_.File("export.db");
  db::TSessionAgent agent_{"/nonexistent/", db::DbSettings{.databasePath = file_}};
  THandlers handlers_;
  NoSession session_;
};

TEST_F(ContentExport, CsvWritesEveryKindOfValueInItsExactForm) {
  THttpReply reply;
  const std::string body = Export("tblNames=T&orderBy=i", &reply);
  EXPECT_EQ(body,
            "i,c,s,d,dt,b,m,o,t\r\n"
            ",,,,,,,,\r\n"
            "1,14.4000,0.15,0.1,1996-07-04,true,\"line1\r\nline2, \"\"q\"\"\",AP8Q,\"a,b\"\r\n"
            "2,-2.5000,3e+38,1e-07,1996-07-04T13:05:09,false,,,\u5408\u8ba1\r\n");
  EXPECT_EQ(reply.contentType, "text/csv; charset=utf-8");
  EXPECT_EQ(agent_.Connected(), true);
}

TEST_F(ContentExport, JsonLinesWritesOneObjectPerRow) {
  THttpReply reply;
  const std::string body = Export("tblNames=T&where=i%3E0&format=jsonl", &reply);
  EXPECT_EQ(body,
            "{\"i\":1,\"c\":14.4000,\"s\":0.15,\"d\":0.1,\"dt\":\"1996-07-04\",\"b\":true,"
            "\"m\":\"line1\\r\\nline2, \\\"q\\\"\",\"o\":\"AP8Q\",\"t\":\"a,b\"}\n"
            "{\"i\":2,\"c\":-2.5000,\"s\":3e+38,\"d\":1e-07,\"dt\":\"1996-07-04T13:05:09\","
            "\"b\":false,\"m\":\"\",\"o\":\"\",\"t\":\"\u5408\u8ba1\"}\n");
  EXPECT_EQ(reply.contentType, "application/jsonl; charset=utf-8");
  EXPECT_EQ(Export("tblNames=T&where=i+IS+NULL&format=JSONL&fldNames=i,t"),
            "{\"i\":null,\"t\":null}\n");
}

TEST_F(ContentExport, TheRequestChoosesServiceFormatAndMark) {
  EXPECT_EQ(Export("tblNames=T&fldNames=i&where=i=1&bom=1"), "\xEF\xBB\xBFi\r\n1\r\n");
  // The mark is for spreadsheets reading CSV; JSON Lines never has one.
  EXPECT_EQ(Export("tblNames=T&fldNames=i&where=i=1&bom=1&format=jsonl"), "{\"i\":1}\n");
  THttpReply reply;
  Export("tblNames=T&fldNames=i&where=i=1", &reply);
  bool disposition = false;
  for (const auto& [name, value] : reply.headers) {
    if (name == "Content-Disposition") {
      disposition = true;
      EXPECT_EQ(value, "attachment; filename=\"T.csv\"");
    }
  }
  EXPECT_TRUE(disposition);

  THttpRequest request;
  request.method = "GET";
  request.path = "/rest/export";
  THttpReply unused;
  db::AgentScope scope(&agent_);
  TCustomContent* handler = handlers_.Find("/rest/export");
  for (const char* bad : {"tblNames=T&format=xml", "tblNames=T&service=orders"}) {
    request.query = bad;
    EXPECT_THROW(handler->Execute(request, unused, session_), std::invalid_argument) << bad;
    EXPECT_FALSE(unused.bodyWriter) << bad;
  }
  // SQL the database rejects fails in Execute, before anything is sent.
  request.query = "tblNames=NoSuchTable";
  EXPECT_THROW(handler->Execute(request, unused, session_), std::exception);
  EXPECT_FALSE(unused.bodyWriter);
}

TEST_F(ContentExport, AStoppedExportIsCutAndJsonLinesSaysWhy) {
  // Cancelled while it runs: the statement stops; JSON Lines ends with an error line,
  // and the writer throws, which is what cuts the body.
  THttpRequest request;
  request.method = "GET";
  request.path = "/rest/export";
  for (const char* format : {"csv", "jsonl"}) {
    request.query = std::string("tblNames=T a, T b, T c, T d, T e, T f, T g&format=") + format;
    THttpReply reply;
    {
      db::AgentScope scope(&agent_);
      handlers_.Find("/rest/export")->Execute(request, reply, session_);
    }
    StringStream stream;
    agent_.Interrupter()->Raise();
    db::AgentScope scope(&agent_);
    EXPECT_THROW(reply.bodyWriter(stream), std::exception) << format;
    agent_.Interrupter()->Clear();
    reply.bodyWriter = nullptr;
    if (std::string(format) == "jsonl") {
      const std::string line = "{\"error\":\"The query was cancelled.\"}\n";
      ASSERT_GE(stream.body.size(), line.size());
      EXPECT_EQ(stream.body.substr(stream.body.size() - line.size()), line);
    } else {
      EXPECT_EQ(stream.body, "") << "the header and rows waited for a piece to fill";
    }
  }
  // The client has gone: the writer stops at its next piece.
  StringStream gone;
  gone.stopAfter = 0;
  EXPECT_EQ(Export("tblNames=T", nullptr, &gone), "<cut: The export was stopped before its end.>");
  // The queries went back to the agent: the next export runs.
  EXPECT_EQ(Export("tblNames=T&fldNames=i&where=i=2"), "i\r\n2\r\n");
}

TEST(ExportFileName, KeepsLettersAndDigitsAndMarksTheRest) {
  struct Case {
    const char* title;
    const char* name;
    const char* disposition;
  };
  const Case cases[] = {
      {"orders", "orders.csv", "attachment; filename=\"orders.csv\""},
      {"[Order Details]", "Order_Details.csv", "attachment; filename=\"Order_Details.csv\""},
      {"../../etc/passwd", "etc_passwd.csv", "attachment; filename=\"etc_passwd.csv\""},
      {"a\"b\r\nc;d", "a_b_c_d.csv", "attachment; filename=\"a_b_c_d.csv\""},
      {"", "export.csv", "attachment; filename=\"export.csv\""},
      {"..", "export.csv", "attachment; filename=\"export.csv\""},
      {".hidden.", "hidden.csv", "attachment; filename=\"hidden.csv\""},
      {"\u8ba2\u5355 2024", "\u8ba2\u5355_2024.csv",
       "attachment; filename=\"___2024.csv\"; filename*=UTF-8''%E8%AE%A2%E5%8D%95_2024.csv"},
      // A direction override would show "txt.exe" as "exe.txt": dropped.
      {"bill\u202Etxt.exe", "bill_txt.exe.csv", "attachment; filename=\"bill_txt.exe.csv\""},
  };
  for (const Case& c : cases) {
    const std::string name = ExportFileName(c.title, ExportFormat::Csv);
    EXPECT_EQ(name, c.name) << c.title;
    EXPECT_EQ(ContentDisposition(name), c.disposition) << c.title;
  }
  EXPECT_EQ(ExportFileName("Customers", ExportFormat::JsonLines), "Customers.jsonl");
  EXPECT_EQ(ExportFileName(std::string(300, 'x'), ExportFormat::Csv).size(), 104u);
}

TEST(ExportBase64, PadsAsRfc4648) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}};
  for (const auto& [in, out] : cases) {
    std::string s;
    AppendBase64(in, s);
    EXPECT_EQ(s, out) << in;
  }
}

TEST(BodyStream, WriterWaitsPastTheCapUntilTheConnectionTakes) {
  TBodyStream stream(8);
  std::string out;
  int readyCalls = 0;
  EXPECT_EQ(stream.Take(out, [&] { ++readyCalls; }), TBodyStream::State::Wait);
  EXPECT_TRUE(stream.Write("12345678"));
  EXPECT_EQ(readyCalls, 1);
  auto second = std::async(std::launch::async, [&] { return stream.Write("9"); });
  EXPECT_EQ(second.wait_for(100ms), std::future_status::timeout) << "the cap did not hold";
  EXPECT_EQ(stream.Take(out, nullptr), TBodyStream::State::Data);
  EXPECT_EQ(out, "12345678");
  EXPECT_TRUE(second.get());
  stream.Finish();
  EXPECT_EQ(stream.Take(out, nullptr), TBodyStream::State::Data);
  EXPECT_EQ(out, "9");
  EXPECT_EQ(stream.Take(out, nullptr), TBodyStream::State::Finished);
  stream.Abort();  // after Finish: changes nothing
  EXPECT_EQ(stream.Take(out, nullptr), TBodyStream::State::Finished);
}

TEST(BodyStream, ClosingOrCancellingReleasesAWaitingWriter) {
  for (bool cancel : {false, true}) {
    std::atomic<bool> stopped{false};
    TBodyStream stream(4, [&stopped] { return stopped.load(); });
    EXPECT_TRUE(stream.Write("full"));
    auto blocked = std::async(std::launch::async, [&] { return stream.Write("more"); });
    EXPECT_EQ(blocked.wait_for(100ms), std::future_status::timeout);
    if (cancel) {
      stopped.store(true);
    } else {
      stream.Close();
    }
    EXPECT_EQ(blocked.wait_for(2s), std::future_status::ready);
    EXPECT_FALSE(blocked.get());
    EXPECT_FALSE(stream.Write("x"));
  }
  TBodyStream cut(16);
  EXPECT_TRUE(cut.Write("part"));
  cut.Abort();
  std::string out;
  EXPECT_EQ(cut.Take(out, nullptr), TBodyStream::State::Data);
  EXPECT_EQ(cut.Take(out, nullptr), TBodyStream::State::Aborted);
}

TEST(HostSessionCancel, StopsTheNamedRequestRunningOrWaitingAndOneThatComesAfterItsCancel) {
  host::WorkerPool pool(1);
  host::ManualTimeSource clock;
  host::HostSession session("id", pool, clock);
  int raised = 0;
  const host::SessionInterrupt interrupt{[&raised] { ++raised; }, [] {}};

  // Running: its statement is stopped through the session's interrupt.
  auto running = std::make_shared<host::RequestAbandon>();
  session.Track("a", running);
  {
    host::RequestAbandon::Scope scope(running.get(), interrupt);
    EXPECT_FALSE(session.Cancel("other"));
    EXPECT_EQ(raised, 0);
    EXPECT_TRUE(session.Cancel("a"));
    EXPECT_EQ(raised, 1);
    EXPECT_TRUE(running->Cancelled());
  }
  session.Untrack("a");

  // Waiting: skipped when its turn comes, the interrupt untouched.
  auto waiting = std::make_shared<host::RequestAbandon>();
  session.Track("b", waiting);
  EXPECT_TRUE(session.Cancel("b"));
  {
    host::RequestAbandon::Scope scope(waiting.get(), interrupt);
    EXPECT_TRUE(scope.Gone());
  }
  EXPECT_EQ(raised, 1);

  // "other" was cancelled before it came: stopped as it arrives, once.
  auto late = std::make_shared<host::RequestAbandon>();
  session.Track("other", late);
  EXPECT_TRUE(late->Cancelled());
  auto again = std::make_shared<host::RequestAbandon>();
  session.Track("other", again);
  EXPECT_FALSE(again->Cancelled());

  // A request without a name can be neither tracked nor cancelled.
  auto unnamed = std::make_shared<host::RequestAbandon>();
  session.Track("", unnamed);
  EXPECT_FALSE(session.Cancel(""));
  EXPECT_FALSE(unnamed->Abandoned());
  pool.Stop();
}

}  // namespace
}  // namespace appweb::services
