// Unsent reply bytes by client address (see ReplyBudget.h).
#include "host/ReplyBudget.h"

namespace appweb::host {

ReplyBudget::ReplyBudget(std::int64_t perAddress, std::int64_t total)
    : perAddress_(perAddress), total_(total) {}

std::shared_ptr<void> ReplyBudget::Charge(const std::string& address, std::int64_t bytes) {
  {
    std::lock_guard lock(mutex_);
    byAddress_[address] += bytes;
    unsent_ += bytes;
  }
  // The hold lets the bytes go when the transport drops it; it outlives nothing of
  // the budget's, which the application keeps until every connection has closed.
  return std::shared_ptr<void>(nullptr, [this, address, bytes](void*) { Release(address, bytes); });
}

void ReplyBudget::Release(const std::string& address, std::int64_t bytes) {
  {
    std::lock_guard lock(mutex_);
    const auto it = byAddress_.find(address);
    if (it != byAddress_.end() && (it->second -= bytes) <= 0) byAddress_.erase(it);
    unsent_ -= bytes;
  }
  if (onRelease_) onRelease_();
}

bool ReplyBudget::MayStart(const std::string& address) const {
  std::lock_guard lock(mutex_);
  const auto it = byAddress_.find(address);
  const std::int64_t mine = it == byAddress_.end() ? 0 : it->second;
  if (mine >= perAddress_) return false;
  return unsent_ < total_ || mine == 0;
}

std::int64_t ReplyBudget::Unsent() const {
  std::lock_guard lock(mutex_);
  return unsent_;
}

}  // namespace appweb::host
