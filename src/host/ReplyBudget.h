// The bytes of replies made and not yet written, by client address: a client that
// asks for large replies and never reads them would otherwise make the server hold
// them all. Each reply is charged from the moment the transport takes it until its
// last byte is written or its connection ends. Back-pressure falls on the work that
// makes large replies (the ad-hoc statements, through the worker pool's admission): an
// address whose unsent replies pass its share waits before its next one is made; and
// while the whole budget is spent, only the addresses holding part of it wait, so the
// budget slows its holders and never refuses everyone.
//
// Threads: every member from any thread; one mutex guards the counts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace appweb::host {

class ReplyBudget {
 public:
  // perAddress: unsent bytes one address may hold before its new large replies wait;
  // total: the same for all addresses together.
  ReplyBudget(std::int64_t perAddress, std::int64_t total);

  // Called (without the budget's lock) whenever bytes are released, so that waiting
  // work can be looked at again. Set once, before use.
  void SetOnRelease(std::function<void()> onRelease) { onRelease_ = std::move(onRelease); }

  // Charges a reply of `bytes` to `address` until the returned hold is let go.
  std::shared_ptr<void> Charge(const std::string& address, std::int64_t bytes);

  // Whether new large-reply work of `address` may start now.
  bool MayStart(const std::string& address) const;

  std::int64_t Unsent() const;

 private:
  void Release(const std::string& address, std::int64_t bytes);

  const std::int64_t perAddress_;
  const std::int64_t total_;
  std::function<void()> onRelease_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::int64_t> byAddress_;  // guarded by mutex_
  std::int64_t unsent_ = 0;                                   // guarded by mutex_
};

}  // namespace appweb::host
