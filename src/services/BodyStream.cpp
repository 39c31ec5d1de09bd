// The body of a reply written while it is being sent (see BodyStream.h).
#include "services/BodyStream.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace appweb::services {

namespace {

// How often a writer waiting for the connection asks whether its request has stopped,
// which nothing signals: a cancel stops a waiting export within this time.
constexpr auto kInterruptCheck = std::chrono::milliseconds(50);

}  // namespace

TBodyStream::TBodyStream(std::size_t capBytes, std::function<bool()> stopped)
    : capBytes_(std::max<std::size_t>(capBytes, 1)), stopped_(std::move(stopped)) {}

std::function<void()> TBodyStream::TakeReadyLocked() {
  std::function<void()> ready;
  ready.swap(onReady_);
  return ready;
}

bool TBodyStream::Write(std::string_view bytes) {
  std::function<void()> ready;
  {
    std::unique_lock lock(mutex_);
    const auto interrupted = [this] { return stopped_ && stopped_(); };
    while (!closed_ && buffer_.size() >= capBytes_ && !interrupted()) {
      taken_.wait_for(lock, kInterruptCheck);
    }
    if (closed_ || end_ != End::Open || interrupted()) return false;
    if (bytes.empty()) return true;
    buffer_.append(bytes);
    ready = TakeReadyLocked();
  }
  if (ready) ready();
  return true;
}

void TBodyStream::Finish() { EndAs(End::Finished); }

void TBodyStream::Abort() { EndAs(End::Aborted); }

void TBodyStream::EndAs(End end) {
  std::function<void()> ready;
  {
    std::lock_guard lock(mutex_);
    if (end_ != End::Open) return;
    end_ = end;
    ready = TakeReadyLocked();
  }
  if (ready) ready();
}

TBodyStream::State TBodyStream::Take(std::string& out, std::function<void()> onReady) {
  std::lock_guard lock(mutex_);
  out.clear();
  if (!buffer_.empty()) {
    out.swap(buffer_);
    taken_.notify_all();
    return State::Data;
  }
  switch (end_) {
    case End::Finished: return State::Finished;
    case End::Aborted: return State::Aborted;
    case End::Open: break;
  }
  onReady_ = std::move(onReady);
  return State::Wait;
}

void TBodyStream::Close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  onReady_ = nullptr;
  std::string().swap(buffer_);
  taken_.notify_all();
}

std::size_t TBodyStream::Waiting() const {
  std::lock_guard lock(mutex_);
  return buffer_.size();
}

}  // namespace appweb::services
