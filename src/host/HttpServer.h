// The HTTP/1.1 server: the listener and the connections, with their deadlines and
// size limits, on a pool of I/O threads. It only reads requests, hands them to the
// Application and writes the replies it gets back; Boost.Beast stays behind this
// interface, in HttpServerBeast.cpp.
//
// Limits: a request must arrive whole within readTimeoutSeconds, a kept-alive
// connection may wait idleTimeoutSeconds for its next request, a reply must be sent
// within writeTimeoutSeconds; a request line and headers over headerLimitBytes get 431,
// a body over bodyLimitBytes gets 413, a request HTTP cannot parse gets 400, and a
// connection beyond maxConnections gets 503; each of these closes the connection.
//
// Threads: Listen, Start, StopAccepting, WaitIdle and Stop are called by the owner's
// thread (main), in that order.
#pragma once

#include <chrono>
#include <memory>

#include "host/Application.h"
#include "host/Settings.h"

namespace appweb::host {

class HttpServer {
 public:
  // app must outlive the server.
  HttpServer(Application& app, const HostSettings& settings);
  ~HttpServer();  // Stop()
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds 0.0.0.0:port and listens; the port bound (the system's choice for 0). Throws
  // std::system_error when the port cannot be bound.
  int Listen(int port);
  // Starts the I/O threads (at least one) and accepting.
  void Start(int ioThreads);
  // Closes the listener; open connections are served on, but with Connection: close.
  void StopAccepting();
  // Waits until no request is being served (from read to written reply) or the
  // deadline passes; true when none is.
  bool WaitIdle(std::chrono::steady_clock::time_point deadline);
  // Closes every connection and joins the I/O threads.
  void Stop();

  struct Impl;  // the Beast side, in HttpServerBeast.cpp

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace appweb::host
