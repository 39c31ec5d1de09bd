// The switch that stops a session's running statement from another thread: the host
// raises it when the client of a running request has gone away, and a cancel button
// raises it when the user asks. Every backend watches it while a statement runs (SQLite
// in its progress handler and on its temporary-file reads and writes); a backend that
// has to tell its server (a PostgreSQL cancel request) sets a hook that Raise runs.
//
// Raised stays raised: every statement of the connection stops at once, a statement
// that starts after the raise included, until the thread serving the session clears it
// before the session's next piece of work. So a raise that comes just before a
// statement starts is never lost.
//
// Threads: Raise and Raised from any thread; Clear and SetHook from the thread that
// serves the session. Held by std::shared_ptr, so that the raising side may keep it
// past the connection's life; raising it then stops nothing and harms nothing.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <utility>

namespace appweb::db {

class StatementInterrupt {
 public:
  // Stops the running statement (and any that starts) until Clear.
  void Raise() {
    raised_.store(true);
    std::lock_guard lock(mutex_);
    if (hook_) hook_();
  }

  // The session's next piece of work begins: statements run again.
  void Clear() { raised_.store(false); }

  bool Raised() const noexcept { return raised_.load(std::memory_order_relaxed); }

  // What Raise does beside setting the flag, for a backend that must act to stop a
  // statement; null for none. Setting it waits for a Raise that is running the old
  // hook, so a backend clears it before it frees what the hook touches. The hook must
  // not throw and must not call back into this object.
  void SetHook(std::function<void()> hook) { SetHook(std::move(hook), nullptr); }

  // The same, on behalf of `owner` (any address that names who set it): ClearHook(owner)
  // then removes the hook only while it is still that owner's, so that an owner that
  // ends after another has set its own does not take the newer one away.
  void SetHook(std::function<void()> hook, const void* owner) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
    owner_ = owner;
  }
  void ClearHook(const void* owner) {
    std::lock_guard lock(mutex_);
    if (owner_ != owner) return;
    hook_ = nullptr;
    owner_ = nullptr;
  }

 private:
  std::atomic<bool> raised_{false};
  std::mutex mutex_;
  std::function<void()> hook_;  // guarded by mutex_
  const void* owner_ = nullptr;  // who set hook_; guarded by mutex_
};

}  // namespace appweb::db
