// The time the session table reads: injectable, so that a test of expiry moves a fake
// clock instead of sleeping for minutes.
//
// Threads: Now() may be called from any thread.
#pragma once

#include <atomic>
#include <chrono>

namespace appweb::host {

using Clock = std::chrono::steady_clock;

class TimeSource {
 public:
  virtual ~TimeSource() = default;
  virtual Clock::time_point Now() const = 0;
};

// The process's monotonic clock.
class SteadyTimeSource final : public TimeSource {
 public:
  Clock::time_point Now() const override { return Clock::now(); }
};

// A clock that moves only when told to (tests).
class ManualTimeSource final : public TimeSource {
 public:
  Clock::time_point Now() const override { return Clock::time_point(Clock::duration(now_.load())); }
  void Advance(Clock::duration d) { now_ += d.count(); }

 private:
  std::atomic<Clock::rep> now_{Clock::duration(std::chrono::hours(1)).count()};
};

}  // namespace appweb::host
