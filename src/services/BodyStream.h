// The body of a reply that is written while it is being sent: a worker writes pieces
// of it (Write) and the connection takes what has been written (Take) and sends it as
// the chunks of a chunked body. The bytes waiting to be sent are capped: past the cap
// Write waits until the connection has taken them, so a body is made no faster than
// its client reads it (back-pressure) and its memory stays bounded whatever its size.
//
// A body ends with Finish (sent whole, with the last chunk) or Abort (cut short: the
// connection closes without the last chunk, so the client sees an incomplete body and
// never mistakes a cut one for a whole one).
//
// Threads: one writer (Write, Finish, Abort) and one connection (Take, Close), on
// different threads at once.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace appweb::services {

class TBodyStream {
 public:
  enum class State {
    Data,      // Take gave bytes to send
    Wait,      // nothing yet: Take's onReady will be called when there is
    Finished,  // everything has been taken: send the last chunk
    Aborted,   // everything has been taken and the body was cut: close the connection
  };

  // capBytes: bytes that may wait to be sent before Write waits (at least 1).
  // stopped, when set: once it says true, Write stops waiting and fails (the request
  // has been abandoned or cancelled). Called from the writer's thread.
  explicit TBodyStream(std::size_t capBytes, std::function<bool()> stopped = nullptr);
  TBodyStream(const TBodyStream&) = delete;
  TBodyStream& operator=(const TBodyStream&) = delete;

  // Writer: appends bytes to the body, first waiting while capBytes or more wait to be
  // sent. false when the body can no longer be delivered (the connection has closed:
  // the client went away or stopped reading; or the request was cancelled): the writer
  // should stop then.
  bool Write(std::string_view bytes);
  // Writer: the body is complete. Idempotent; after Abort it changes nothing.
  void Finish();
  // Writer: the body is cut short here. After Finish it changes nothing.
  void Abort();

  // Connection: moves the bytes written so far into out (replacing its content) and
  // says what there is. On Wait, onReady is called once, on the writer's thread, as
  // soon as there is something (it must not block; it should post to the connection).
  State Take(std::string& out, std::function<void()> onReady);
  // Connection: it takes nothing more (closed, or a HEAD request has no body). Write
  // fails from now on.
  void Close();

  // Bytes written and not yet taken (for tests).
  std::size_t Waiting() const;

 private:
  enum class End { Open, Finished, Aborted };
  // Takes the waiting onReady handler for a call outside the lock.
  std::function<void()> TakeReadyLocked();
  void EndAs(End end);  // Finish or Abort: the first of them decides

  const std::size_t capBytes_;
  const std::function<bool()> stopped_;
  mutable std::mutex mutex_;
  std::condition_variable taken_;    // signalled when the connection takes or closes
  std::string buffer_;               // guarded by mutex_: written, not yet taken
  End end_ = End::Open;              // guarded by mutex_
  bool closed_ = false;              // guarded by mutex_: the connection takes no more
  std::function<void()> onReady_;    // guarded by mutex_: the connection is waiting
};

}  // namespace appweb::services
