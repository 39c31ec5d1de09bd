// Compressed copies of static files, so that a large script (jquery.js is about 280 KB)
// is compressed once per encoding and file version rather than on every request. A
// copy is found by the file's path, size and modification time and the encoding, so an
// edited file is compressed afresh. The cache holds at most a fixed number of bytes;
// when full it starts over (the content folder is small and rarely changes).
//
// Threads: every member may be called from any thread; one mutex guards the map.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace appweb::host {

class CompressedCache {
 public:
  explicit CompressedCache(std::size_t capacityBytes) : capacityBytes_(capacityBytes) {}

  // The compressed body stored under key, or null.
  std::shared_ptr<const std::string> Find(const std::string& key) const;
  // Stores a compressed body (larger than the whole capacity: not stored).
  void Store(const std::string& key, std::shared_ptr<const std::string> body);

 private:
  const std::size_t capacityBytes_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<const std::string>> bodies_;  // guarded
  std::size_t bytes_ = 0;  // guarded by mutex_: sum of the stored bodies' sizes
};

}  // namespace appweb::host
