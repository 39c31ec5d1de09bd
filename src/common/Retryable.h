// A mark for an exception whose request may be sent again as it is: something was
// busy, nothing was wrong (every database server connection in use, say). The host
// answers it 503 with Retry-After instead of 500, without knowing which layer threw it.
#pragma once

namespace appweb::common {

class Retryable {
 public:
  virtual ~Retryable() = default;
};

}  // namespace appweb::common
