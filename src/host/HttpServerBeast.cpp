// The HTTP server on Boost.Beast (see HttpServer.h). The only translation unit of the
// host that includes Beast: it compiles slowly, so everything that can be decided
// without a socket lives in Application and below.
//
// Each connection runs on its own strand, reads one request at a time and, while the
// Application works on it, has no operation pending and so no deadline; a reply comes
// back from a worker through a post to the connection's strand.
#include "host/HttpServer.h"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "host/ClientAddress.h"
#include "host/HttpDate.h"
#include "host/Pages.h"
#include "services/BodyStream.h"

namespace appweb::host {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// Bytes asked for when waiting for the first bytes of a request.
constexpr std::size_t kFirstReadBytes = 4096;
// A refused or failed connection is closed only after reading what the client still
// sends (so that it sees the reply instead of a reset), up to this much and for at most
// lingerMs from the error reply: a fixed deadline, not one that each byte renews.
constexpr std::size_t kMaxLingerBytes = 1 << 20;
// Over maxConnections, up to this many more connections are told 503; beyond that a
// connection is closed at once.
constexpr int kRefusalSlack = 64;
// The longest request id kept from X-Request-Id.
constexpr std::size_t kMaxRequestIdBytes = 64;
// After a failed accept (out of file descriptors, say), wait this long before the next.
constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(50);

HostRequest ToHostRequest(http::request<http::string_body>&& req, std::string clientAddress) {
  HostRequest out;
  out.clientAddress = std::move(clientAddress);
  out.http.method = std::string(req.method_string());
  out.http.target = std::string(req.target());
  const std::size_t q = out.http.target.find('?');
  out.http.path = out.http.target.substr(0, q);
  out.http.query = q == std::string::npos ? std::string() : out.http.target.substr(q + 1);
  out.http.contentType = std::string(req[http::field::content_type]);
  for (auto [it, end] = req.equal_range(http::field::cookie); it != end; ++it) {
    if (!out.cookies.empty()) out.cookies += "; ";
    out.cookies += it->value();
  }
  for (auto [it, end] = req.equal_range(http::field::accept_encoding); it != end; ++it) {
    if (!out.acceptEncoding.empty()) out.acceptEncoding += ", ";
    out.acceptEncoding += it->value();
  }
  out.ifModifiedSince = std::string(req[http::field::if_modified_since]);
  // Only a short id is kept: it is compared, never shown.
  out.requestId = std::string(req["X-Request-Id"].substr(0, kMaxRequestIdBytes));
  out.http.body = std::move(req.body());
  return out;
}

bool MayHaveBody(int status) { return status >= 200 && status != 204 && status != 304; }

// A request body framed two ways (Transfer-Encoding beside Content-Length), or by a
// transfer coding whose last step is not chunked, has no single reading: a proxy in
// front may read it one way and this server another (request smuggling). Refused.
bool AmbiguousFraming(const http::request<http::string_body>& req) {
  const auto te = req.find(http::field::transfer_encoding);
  if (te == req.end()) return false;
  if (req.find(http::field::content_length) != req.end()) return true;
  std::string_view last;
  for (auto [it, end] = req.equal_range(http::field::transfer_encoding); it != end; ++it) {
    for (const auto& coding : http::token_list(it->value())) last = coding;
  }
  return !beast::iequals(last, "chunked");
}

}  // namespace

struct HttpServer::Impl {
  Impl(Application& a, const HostSettings& s)
      : app(&a),
        settings(s),
        addresses(s.trustedProxies),
        acceptor(net::make_strand(ioc)),
        retryTimer(acceptor.get_executor()) {}

  void DoAccept();
  void OnAccept(beast::error_code ec, tcp::socket socket);

  Application* app;  // not owned
  const HostSettings settings;
  std::atomic<int> connections{0};  // open connections, lingering ones not counted
  std::atomic<int> lingering{0};    // connections lingering after an error reply
  ClientAddresses addresses;        // who may report a client's address
  std::atomic<int> inFlight{0};     // requests read and not yet answered
  std::atomic<bool> stopping{false};
  net::io_context ioc;
  tcp::acceptor acceptor;
  net::steady_timer retryTimer;
  std::optional<net::executor_work_guard<net::io_context::executor_type>> work;
  std::vector<std::thread> threads;
};

namespace {

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket&& socket, HttpServer::Impl& server, bool refuse)
      : stream_(std::move(socket)), server_(&server), refuse_(refuse) {
    ++server_->connections;
    beast::error_code ec;
    const tcp::endpoint peer = stream_.socket().remote_endpoint(ec);
    if (!ec) peer_ = NormalAddress(peer.address().to_string());
    client_ = peer_;
  }
  ~Connection() {
    if (body_) body_->Close();  // a writer waiting for this connection stops
    --(lingering_ ? server_->lingering : server_->connections);
  }

  void Run() {
    net::dispatch(stream_.get_executor(),
                  beast::bind_front_handler(&Connection::DoRead, shared_from_this()));
  }

 private:
  const HostSettings& Settings() const { return server_->settings; }

  // One deadline for the whole request, from the moment the connection starts waiting
  // for it (its accept, or the end of the previous reply) to its last body byte; a
  // kept-alive connection must also see the request begin within the idle time-out.
  void DoRead() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(Settings().headerLimitBytes));
    parser_->body_limit(static_cast<std::uint64_t>(Settings().bodyLimitBytes));
    const auto now = std::chrono::steady_clock::now();
    requestDeadline_ = now + std::chrono::seconds(Settings().readTimeoutSeconds);
    if (buffer_.size() > 0 && proxyChecked_) return ReadRequest();
    stream_.expires_at(first_ ? requestDeadline_
                              : std::min(requestDeadline_,
                                         now + std::chrono::seconds(Settings().idleTimeoutSeconds)));
    ReadSome();
  }

  void ReadSome() {
    stream_.async_read_some(buffer_.prepare(kFirstReadBytes),
                            beast::bind_front_handler(&Connection::OnFirstBytes, shared_from_this()));
  }

  void OnFirstBytes(beast::error_code ec, std::size_t n) {
    if (ec) return Close();
    buffer_.commit(n);
    if (!proxyChecked_ && !CheckProxyHeader()) return;
    ReadRequest();
  }

  // A trusted balancer may open its connection with a PROXY protocol v2 header naming
  // the client; false when more bytes are needed (being read) or the header is bad.
  bool CheckProxyHeader() {
    if (!server_->addresses.Trusted(peer_)) {
      proxyChecked_ = true;
      return true;
    }
    const auto* data = static_cast<const char*>(buffer_.data().data());
    const ProxyHeader header = ParseProxyHeader(std::string_view(data, buffer_.size()));
    switch (header.status) {
      case ProxyHeader::Status::NotProxy: break;
      case ProxyHeader::Status::Incomplete: ReadSome(); return false;
      case ProxyHeader::Status::Bad: Close(); return false;
      case ProxyHeader::Status::Parsed:
        buffer_.consume(header.length);
        if (!header.source.empty()) client_ = header.source;
        viaProxyHeader_ = true;
        break;
    }
    proxyChecked_ = true;
    if (buffer_.size() == 0) {
      ReadSome();
      return false;
    }
    return true;
  }

  // The header first, so that a client waiting for "100 Continue" before it sends its
  // body gets it.
  void ReadRequest() {
    stream_.expires_at(requestDeadline_);
    http::async_read_header(stream_, buffer_, *parser_,
                            beast::bind_front_handler(&Connection::OnReadHeader, shared_from_this()));
  }

  void OnReadHeader(beast::error_code ec, std::size_t n) {
    if (!ec && AmbiguousFraming(parser_->get())) {
      first_ = false;
      return SendError(400, "Bad Request",
                       "The request's body is framed ambiguously (Transfer-Encoding with "
                       "Content-Length, or a last transfer coding other than chunked).");
    }
    if (ec || parser_->is_done()) return OnRead(ec, n);
    if (beast::iequals(parser_->get()[http::field::expect], "100-continue")) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      return net::async_write(stream_, net::buffer(kContinue.data(), kContinue.size()),
                              beast::bind_front_handler(&Connection::OnContinueSent, shared_from_this()));
    }
    ReadBody();
  }

  void OnContinueSent(beast::error_code ec, std::size_t) {
    if (ec) return Close();
    ReadBody();
  }

  void ReadBody() {
    http::async_read(stream_, buffer_, *parser_,
                     beast::bind_front_handler(&Connection::OnRead, shared_from_this()));
  }

  void OnRead(beast::error_code ec, std::size_t) {
    first_ = false;
    if (ec == http::error::header_limit) {
      return SendError(431, "Request Header Fields Too Large",
                       "The request's headers are larger than the server accepts.");
    }
    if (ec == http::error::body_limit) {
      return SendError(413, "Content Too Large",
                       "The request's body is larger than the server accepts.");
    }
    if (ec && ec != http::error::end_of_stream && ec != http::error::partial_message &&
        ec.category() == http::make_error_code(http::error::bad_target).category()) {
      return SendError(400, "Bad Request", "The request is not well-formed HTTP.");
    }
    if (ec) return Close();  // closed by the client, timed out, or a socket error

    http::request<http::string_body>& req = parser_->get();
    version_ = req.version();
    keepAlive_ = req.keep_alive();
    head_ = req.method() == http::verb::head;
    if (refuse_) {
      return SendError(503, "Service Unavailable",
                       "The server has as many connections open as it may. Please try again.");
    }
    // A balancer that sent a PROXY header has named the client already.
    std::string client = viaProxyHeader_ ? client_
                                         : server_->addresses.ForRequest(
                                               client_, req["X-Forwarded-For"]);
    requestClient_ = client;
    ++server_->inFlight;
    abandon_ = std::make_shared<RequestAbandon>();
    HostRequest request = ToHostRequest(parser_->release(), std::move(client));
    request.abandon = abandon_;
    // Handle answers every request, a failure with the error reply; it catches for us.
    // A reply given on this thread while Handle runs (a static file, a refusal, a kept
    // page) is sent from here once Handle returns; one given later, by a worker, comes
    // back through the connection's strand. Workers are other threads, so the thread
    // tells which it is.
    const std::thread::id caller = std::this_thread::get_id();
    server_->app->Handle(std::move(request), [self = shared_from_this(),
                                              caller](services::THttpReply reply) {
      if (std::this_thread::get_id() == caller) {
        self->answeredNow_ = std::move(reply);
        return;
      }
      net::post(self->stream_.get_executor(), [self, reply = std::move(reply)]() mutable {
        self->Send(std::move(reply), true, false);
      });
    });
    if (answeredNow_) {
      services::THttpReply reply = std::move(*answeredNow_);
      answeredNow_.reset();
      return Send(std::move(reply), true, false);
    }
    // Watch for the client's going while the request is served; Send stops watching.
    if (abandon_) WatchClient();
  }

  // While the session works on the request, nothing is read: a client that closes or
  // resets its connection is noticed by waiting for the socket to become readable.
  void WatchClient() {
    watching_ = true;
    stream_.socket().async_wait(tcp::socket::wait_read,
                                [self = shared_from_this()](beast::error_code ec) {
                                  self->OnClientStirred(ec);
                                });
  }

  void OnClientStirred(beast::error_code ec) {
    if (!watching_ || ec == net::error::operation_aborted) return;
    watching_ = false;
    if (!ec) {
      char byte = 0;
      const ssize_t n =
          ::recv(stream_.socket().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
      // More bytes (a pipelined request) mean the client is still there. The end of its
      // stream means it has closed the connection when it asked to keep it open; a
      // client that asked to close may only have shut its sending side, as such
      // clients do after their request, and still read the reply: only a reset counts.
      if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))) return;
      if (n == 0 && !keepAlive_) return;
    }
    if (abandon_) abandon_->Abandon();  // gone: nobody will read the reply
  }

  void SendError(int status, std::string_view title, std::string_view message) {
    services::THttpReply reply = ErrorReply(status, title, message);
    if (status == 503) reply.headers.emplace_back("Retry-After", "1");
    Send(std::move(reply), false, true);
  }

  void StopWatching() {
    if (!watching_) return;
    watching_ = false;
    beast::error_code ignored;
    stream_.socket().cancel(ignored);
  }

  // counted: the request was in flight; mustClose: the connection cannot be reused.
  // A response with the reply's status and headers, and those every reply carries.
  template <class Body>
  std::shared_ptr<http::response<Body>> ReplyHead(const services::THttpReply& reply) const {
    auto res = std::make_shared<http::response<Body>>(static_cast<http::status>(reply.status),
                                                      version_ == 0 ? 11 : version_);
    res->set(http::field::date, FormatHttpDate(std::time(nullptr)));
    if (!reply.contentType.empty()) res->set(http::field::content_type, reply.contentType);
    // No reply is ever to be read as another type than the one it names.
    res->set("X-Content-Type-Options", "nosniff");
    for (const auto& [name, value] : reply.headers) res->insert(name, value);
    return res;
  }

  void Send(services::THttpReply reply, bool counted, bool mustClose) {
    StopWatching();
    if (reply.stream) return SendStream(std::move(reply), counted);
    abandon_.reset();
    auto res = ReplyHead<http::string_body>(reply);
    const bool keepAlive = keepAlive_ && !mustClose && !server_->stopping;
    res->keep_alive(keepAlive);
    if (MayHaveBody(reply.status)) res->content_length(reply.body.size());
    if (!head_) res->body() = std::move(reply.body);
    // Held against the client's share of unsent replies until written or dropped.
    if (counted) {
      unsent_ = server_->app->Replies().Charge(requestClient_,
                                               static_cast<std::int64_t>(res->body().size()));
    }
    response_ = res;
    stream_.expires_after(std::chrono::seconds(Settings().writeTimeoutSeconds));
    http::async_write(stream_, *res,
                      beast::bind_front_handler(&Connection::OnWrite, shared_from_this(),
                                                counted, !keepAlive, mustClose));
  }

  void OnWrite(bool counted, bool close, bool linger, beast::error_code ec, std::size_t) {
    if (counted) --server_->inFlight;
    response_.reset();
    unsent_.reset();
    if (ec) return Close();
    if (linger) return LingerClose();
    if (close) {
      stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
      return;
    }
    DoRead();
  }

  // A streamed body: the header, then each piece the writer gives as one chunk of a
  // chunked body, then the last chunk; a body cut short ends without the last chunk and
  // closes the connection, so that the client sees it incomplete. While the writer has
  // nothing ready no deadline runs (the writer has its own limits) and the client is
  // watched, so that its going stops the writer's statement; each write must finish
  // within the write time-out. The body is held to writeBufferBytes by the writer
  // waiting for the client, not to the reply budget, which it is not charged to.
  void SendStream(services::THttpReply reply, bool counted) {
    auto res = ReplyHead<http::empty_body>(reply);
    streamKeepAlive_ = keepAlive_ && !server_->stopping;
    res->keep_alive(streamKeepAlive_);
    res->chunked(true);
    streamCounted_ = counted;
    body_ = std::move(reply.stream);
    streamHeader_ = res;
    serializer_.emplace(*res);
    stream_.expires_after(std::chrono::seconds(Settings().writeTimeoutSeconds));
    http::async_write_header(stream_, *serializer_,
                             [self = shared_from_this()](beast::error_code ec, std::size_t) {
                               if (ec) return self->EndStream(false);
                               if (self->head_) return self->EndStream(true);
                               self->PumpStream();
                             });
  }

  void PumpStream() {
    using State = services::TBodyStream::State;
    if (!body_) return;  // ended meanwhile
    StopWatching();
    auto self = shared_from_this();
    const State state = body_->Take(chunk_, [self] {
      net::post(self->stream_.get_executor(), [self] { self->PumpStream(); });
    });
    switch (state) {
      case State::Wait:
        stream_.expires_never();
        if (abandon_) WatchClient();
        return;
      case State::Data:
        stream_.expires_after(std::chrono::seconds(Settings().writeTimeoutSeconds));
        net::async_write(stream_, http::make_chunk(net::buffer(chunk_)),
                         [self](beast::error_code ec, std::size_t) {
                           if (ec) return self->EndStream(false);
                           self->PumpStream();
                         });
        return;
      case State::Finished:
        stream_.expires_after(std::chrono::seconds(Settings().writeTimeoutSeconds));
        net::async_write(stream_, http::make_chunk_last(),
                         [self](beast::error_code ec, std::size_t) { self->EndStream(!ec); });
        return;
      case State::Aborted:
        return EndStream(false);
    }
  }

  // whole: the body went out complete, so the connection may serve its next request.
  void EndStream(bool whole) {
    StopWatching();
    // A body that did not go out whole: its writer's statement stops too.
    if (!whole && abandon_) abandon_->Abandon();
    abandon_.reset();
    if (body_) body_->Close();  // the writer stops at its next write
    body_.reset();
    serializer_.reset();
    streamHeader_.reset();
    std::string().swap(chunk_);
    if (streamCounted_) --server_->inFlight;
    streamCounted_ = false;
    if (!whole) return Close();
    if (!streamKeepAlive_) {
      beast::error_code ec;
      stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
      return;
    }
    DoRead();
  }

  // Stops sending, then reads and drops what the client still sends until it closes
  // or the linger deadline passes, so that the reply is not lost to a reset. Lingering
  // connections have their own cap and leave the connection cap; past their cap the
  // connection closes at once.
  void LingerClose() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    if (ec || Settings().lingerMs == 0 ||
        server_->lingering.load() >= Settings().maxLingeringConnections) {
      return Close();
    }
    ++server_->lingering;
    --server_->connections;
    lingering_ = true;
    linger_.resize(kFirstReadBytes);
    stream_.expires_after(std::chrono::milliseconds(Settings().lingerMs));
    DoLinger();
  }

  void DoLinger() {
    stream_.async_read_some(net::buffer(linger_), [self = shared_from_this()](beast::error_code ec,
                                                                              std::size_t n) {
      self->lingered_ += n;
      if (ec || self->lingered_ > kMaxLingerBytes) return self->Close();
      self->DoLinger();
    });
  }

  void Close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.close();
  }

  beast::tcp_stream stream_;
  HttpServer::Impl* server_;  // not owned; outlives its connections
  const bool refuse_;         // over the connection cap: answer 503
  std::string peer_;          // the peer's address
  std::string client_;        // the client's: the peer's, or a PROXY header's
  bool proxyChecked_ = false;
  bool viaProxyHeader_ = false;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::chrono::steady_clock::time_point requestDeadline_;
  std::shared_ptr<RequestAbandon> abandon_;  // while the request is being served
  // The reply Handle gave on the connection's own thread before returning; set and
  // read by that thread only.
  std::optional<services::THttpReply> answeredNow_;
  bool watching_ = false;                    // a wait for the client's going is pending
  std::shared_ptr<http::response<http::string_body>> response_;  // while being written
  // A streamed reply while it is being sent: its body, header and serializer, the
  // piece being written, whether the request was counted in flight and whether the
  // connection is kept alive after it.
  std::shared_ptr<services::TBodyStream> body_;
  std::shared_ptr<http::response<http::empty_body>> streamHeader_;
  std::optional<http::response_serializer<http::empty_body>> serializer_;
  std::string chunk_;
  bool streamCounted_ = false;
  bool streamKeepAlive_ = false;
  std::shared_ptr<void> unsent_;   // the reply's charge to its client, while being written
  std::string requestClient_;      // the client address of the request being served
  std::vector<char> linger_;
  std::size_t lingered_ = 0;
  bool lingering_ = false;  // counted in lingering, no longer in connections
  unsigned version_ = 11;
  bool keepAlive_ = false;
  bool head_ = false;
  bool first_ = true;
};

}  // namespace

void HttpServer::Impl::DoAccept() {
  acceptor.async_accept(net::make_strand(ioc),
                        beast::bind_front_handler(&Impl::OnAccept, this));
}

void HttpServer::Impl::OnAccept(beast::error_code ec, tcp::socket socket) {
  if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
  if (ec) {
    retryTimer.expires_after(kAcceptRetryDelay);
    retryTimer.async_wait([this](beast::error_code e) {
      if (!e && acceptor.is_open()) DoAccept();
    });
    return;
  }
  const int open = connections.load();
  if (open < settings.maxConnections) {
    std::make_shared<Connection>(std::move(socket), *this, false)->Run();
  } else if (open < settings.maxConnections + kRefusalSlack) {
    std::make_shared<Connection>(std::move(socket), *this, true)->Run();
  }  // else the socket closes here
  DoAccept();
}

HttpServer::HttpServer(Application& app, const HostSettings& settings)
    : impl_(std::make_unique<Impl>(app, settings)) {}

HttpServer::~HttpServer() { Stop(); }

int HttpServer::Listen(int port) {
  const tcp::endpoint endpoint(net::ip::address_v4::any(), static_cast<unsigned short>(port));
  beast::error_code ec;
  tcp::acceptor& a = impl_->acceptor;
  a.open(endpoint.protocol(), ec);
  if (!ec) a.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) a.bind(endpoint, ec);
  if (!ec) a.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    beast::error_code ignored;
    a.close(ignored);
    throw std::system_error(ec.value(), std::system_category(),
                            "cannot listen on port " + std::to_string(port));
  }
  return a.local_endpoint().port();
}

void HttpServer::Start(int ioThreads) {
  impl_->work.emplace(impl_->ioc.get_executor());
  net::post(impl_->acceptor.get_executor(), [impl = impl_.get()] { impl->DoAccept(); });
  const int n = ioThreads > 0 ? ioThreads : 1;
  for (int i = 0; i < n; ++i) impl_->threads.emplace_back([impl = impl_.get()] { impl->ioc.run(); });
}

void HttpServer::StopAccepting() {
  impl_->stopping = true;
  net::post(impl_->acceptor.get_executor(), [impl = impl_.get()] {
    beast::error_code ec;
    impl->acceptor.close(ec);
    impl->retryTimer.cancel();
  });
}

bool HttpServer::WaitIdle(std::chrono::steady_clock::time_point deadline) {
  while (impl_->inFlight.load() > 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void HttpServer::Stop() {
  impl_->stopping = true;
  impl_->work.reset();
  impl_->ioc.stop();
  for (std::thread& t : impl_->threads) t.join();
  impl_->threads.clear();
}

}  // namespace appweb::host
