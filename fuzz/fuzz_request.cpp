// Fuzz target: the whole request of a data service, below the socket. The input is
// split at its first three line feeds into the method, the request target, the
// Content-Type and the body; the target is cut into path and query string as the host
// cuts it, and the handler registered for the path (the ad-hoc select when none is)
// runs its Execute on a real session agent over a copy of the Northwind database,
// exactly as a worker runs it: under an AgentScope, with a short query time limit.
//
// A DbError, or an std::invalid_argument for a request the row view cannot read, is an
// answer (the host shows it as a 500 page); any other exception, a crash or a
// sanitizer report is a fault. An answered request must be a JSON object that parses
// whole, or one value of the row view: a picture only when its first bytes are one,
// anything else a download, never sniffed. At exit the copy of the database is compared byte for byte with the
// file it was copied from: nothing a request does may change it.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "db/DbError.h"
#include "db/SessionAgent.h"
#include "services/Content.h"
#include "services/OleObject.h"
#include "services/QueryPage.h"

namespace {

namespace fs = std::filesystem;
using namespace appweb;
using fuzz::Check;

// A fresh agent after this many requests, so that the closed queries an agent keeps
// until its session ends do not pile up over millions of runs.
constexpr int kRequestsPerAgent = 500;
// Short, so that a cross join costs a run little; the server's default is 30 s.
constexpr int kQueryTimeLimitMs = 50;

class NoSession : public services::SessionHandle {
 public:
  void MarkAccess() override {}
};

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The harness's state for the whole run, made by LLVMFuzzerInitialize. On its way out
// it checks that the database copy is unchanged and removes it.
class Harness {
 public:
  explicit Harness(fs::path source) : source_(std::move(source)) {
    std::string dir = (fs::temp_directory_path() / "appweb-fuzz-XXXXXX").string();
    Check(::mkdtemp(dir.data()) != nullptr, "cannot make a temporary folder", dir);
    folder_ = dir;
    copy_ = folder_ / "Northwind.db";
    fs::copy_file(source_, copy_);
    services::RegisterContentHandlers(handlers_);
    fallback_ = handlers_.Find("/rest/sqlselect");
  }
  ~Harness() {
    agent_.reset();
    const bool same = ReadFile(copy_) == ReadFile(source_);
    std::error_code ec;
    fs::remove_all(folder_, ec);
    Check(same, "the database file changed under the requests", copy_.string());
  }

  db::TSessionAgent& Agent() {
    if (!agent_ || ++requests_ >= kRequestsPerAgent) {
      agent_.reset();
      agent_ = std::make_unique<db::TSessionAgent>(
          folder_.string() + "/",
          db::DbSettings{.databasePath = copy_.string(), .queryTimeLimitMs = kQueryTimeLimitMs});
      requests_ = 0;
    }
    return *agent_;
  }

  services::TCustomContent& Handler(std::string_view path) {
    services::TCustomContent* h = handlers_.Find(path);
    return h != nullptr ? *h : *fallback_;
  }

 private:
  fs::path source_, folder_, copy_;
  services::THandlers handlers_;
  services::TCustomContent* fallback_ = nullptr;
  std::unique_ptr<db::TSessionAgent> agent_;
  int requests_ = 0;
};

// libFuzzer's entry points are plain functions, so the run's state lives here: made
// once by LLVMFuzzerInitialize, ended at exit.
std::unique_ptr<Harness> harness;

void EndHarness() { harness.reset(); }

std::string_view HeaderOf(const services::THttpReply& reply, std::string_view name) {
  for (const auto& [k, v] : reply.headers) {
    if (k == name) return v;
  }
  return {};
}

// True for one value of the row view, after checking how it is sent.
bool ValueReply(const services::THttpReply& reply) {
  const std::string_view disposition = HeaderOf(reply, "Content-Disposition");
  if (disposition.empty()) return false;
  Check(HeaderOf(reply, "X-Content-Type-Options") == "nosniff", "a value without nosniff");
  const std::string_view media = services::PictureMediaType(reply.body);
  if (disposition.starts_with("inline")) {
    Check(!media.empty() && reply.contentType == media, "inline bytes that are no picture",
          reply.contentType);
  } else {
    Check(disposition.starts_with("attachment") &&
              (reply.contentType == "application/octet-stream" ||
               reply.contentType == "text/plain; charset=utf-8"),
          "a value that is neither a picture nor a download", reply.contentType);
  }
  return true;
}

std::string_view TakeLine(std::string_view& rest) {
  const std::size_t nl = rest.find('\n');
  const std::string_view line = rest.substr(0, nl);
  rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* source = std::getenv("APPWEB_FUZZ_DB");
  harness = std::make_unique<Harness>(source != nullptr ? source : APPWEB_FUZZ_DB);
  std::atexit(EndHarness);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  services::THttpRequest request;
  request.method = std::string(TakeLine(rest));
  request.target = std::string(TakeLine(rest));
  request.contentType = std::string(TakeLine(rest));
  request.body = std::string(rest);
  const std::size_t q = request.target.find('?');
  request.path = request.target.substr(0, q);
  request.query = q == std::string::npos ? std::string() : request.target.substr(q + 1);

  services::THttpReply reply;
  NoSession session;
  try {
    db::AgentScope scope(&harness->Agent());
    harness->Handler(request.path).Execute(request, reply, session);
  } catch (const db::DbError&) {
    return 0;  // the host's 500 page with this message
  } catch (const std::invalid_argument&) {
    return 0;  // likewise: a row view request without its source or row
  } catch (const std::exception& e) {
    fuzz::Fail("Execute threw something other than DbError", e.what());
  }
  Check(reply.status == 200, "an answered request is not status 200");
  if (ValueReply(reply)) return 0;
  Check(reply.contentType == "text/json; charset=utf-8", "wrong content type", reply.contentType);
  Check(fuzz::IsValidUtf8(reply.body), "the reply is not valid UTF-8", reply.body);
  const std::optional<services::JsonValue> page = services::ParseJSONValue(reply.body);
  Check(page && page->GetKind() == services::JsonValue::Kind::Object,
        "the reply is not one JSON object", reply.body);
  return 0;
}
