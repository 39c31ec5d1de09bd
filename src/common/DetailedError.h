// A failure whose message is what the user reads and whose detail is what the operator
// needs: the rule for what a reply may reveal, the same in every layer. The message
// names a file by its base name only (FileBaseName) and a server by its host name at
// most, never an absolute path, a user name, a port or a password; the detail keeps the
// whole text, and the host writes it to its log, never to a reply.
//
// Threads: an exception object, used by one thread at a time.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace appweb::common {

class DetailedError : public std::runtime_error {
 public:
  // message: what the user reads, and the log too.
  explicit DetailedError(const std::string& message)
      : std::runtime_error(message), detail_(std::make_shared<const std::string>(message)) {}
  // message: what the user reads; detail: the full text for the server's log.
  DetailedError(const std::string& message, std::string detail)
      : std::runtime_error(message),
        detail_(std::make_shared<const std::string>(std::move(detail))) {}

  const std::string& Detail() const noexcept { return *detail_; }

 private:
  // Shared, so that copying the exception cannot throw.
  std::shared_ptr<const std::string> detail_;
};

// The last part of a path ("Northwind.db" of "/srv/app/Northwind.db"), for messages.
inline std::string FileBaseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace appweb::common
