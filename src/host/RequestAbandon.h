// What the transport and the work on one request share when the client may go away
// while its session works: the transport calls Abandon when the connection closes or
// is reset before the reply is written; the job that serves the request holds a Scope
// with the session's interrupt while it works (a streamed body's writer included). The
// page's cancel stops a request the same way. An abandoned request whose job has not
// begun is skipped; one whose job is running has its statement stopped at once, so
// neither a worker nor the session's next request waits behind work that nobody will
// read.
//
// Threads: Abandon from the connection's I/O thread; the Scope on the worker serving
// the job. One mutex orders them, so an abandon is never lost between the job's check
// and its statement's start.
#pragma once

#include <mutex>
#include <utility>

#include "host/Session.h"

namespace appweb::host {

class RequestAbandon {
 public:
  // The client has gone: stops the job's running statement, or marks the job to skip.
  void Abandon() {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
    if (interrupt_.raise) interrupt_.raise();
  }

  // The user cancelled the request (the page's cancel names it): stops it as Abandon
  // does, and says so in its reply when it had not begun.
  void Cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    abandoned_ = true;
    if (interrupt_.raise) interrupt_.raise();
  }

  // Whether the request has been abandoned or cancelled (a streamed body's writer,
  // waiting for its connection, looks here).
  bool Abandoned() const {
    std::lock_guard lock(mutex_);
    return abandoned_;
  }
  bool Cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
  }

  // The job's work on the session, with the session's interrupt. It lets the session's
  // statements run again (a raise meant for earlier work is over), and for its life an
  // abandon stops them. `abandon` may be null (a request whose client cannot go away).
  class Scope {
   public:
    Scope(RequestAbandon* abandon, SessionInterrupt interrupt) : abandon_(abandon) {
      if (abandon_ == nullptr) {
        if (interrupt.clear) interrupt.clear();
        return;
      }
      std::lock_guard lock(abandon_->mutex_);
      gone_ = abandon_->abandoned_;
      if (gone_) return;
      abandon_->interrupt_ = std::move(interrupt);
      if (abandon_->interrupt_.clear) abandon_->interrupt_.clear();
    }
    ~Scope() {
      if (abandon_ == nullptr) return;
      std::lock_guard lock(abandon_->mutex_);
      abandon_->interrupt_ = SessionInterrupt{};
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    // The client had gone before the work began: skip it.
    bool Gone() const { return gone_; }

   private:
    RequestAbandon* abandon_;  // not owned; null: never abandoned
    bool gone_ = false;
  };

 private:
  mutable std::mutex mutex_;
  bool abandoned_ = false;       // guarded by mutex_
  bool cancelled_ = false;       // guarded by mutex_: abandoned by the user's cancel
  SessionInterrupt interrupt_;   // guarded by mutex_: while the job works
};

}  // namespace appweb::host
