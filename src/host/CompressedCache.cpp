// The cache of compressed static files (see CompressedCache.h).
#include "host/CompressedCache.h"

namespace appweb::host {

std::shared_ptr<const std::string> CompressedCache::Find(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const auto it = bodies_.find(key);
  return it == bodies_.end() ? nullptr : it->second;
}

void CompressedCache::Store(const std::string& key, std::shared_ptr<const std::string> body) {
  if (body->size() > capacityBytes_) return;
  std::lock_guard lock(mutex_);
  if (bytes_ + body->size() > capacityBytes_) {
    bodies_.clear();
    bytes_ = 0;
  }
  const auto [it, added] = bodies_.emplace(key, body);
  if (added) bytes_ += body->size();
}

}  // namespace appweb::host
