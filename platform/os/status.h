// The outcome of an operating-system service that can fail.
//
// Every service of platform/os that can fail says so with a Status: success,
// or the error number the system gave (an errno value) together with the
// system's own message where it has one (the dynamic loader's text, which
// names the file and the reason). Without one, message() is the standard
// text of the error number. A plain value: copy it and pass it on freely;
// thread-safe as any value.
#pragma once

#include <cerrno>
#include <string>
#include <utility>

namespace vx::os {

class Status {
 public:
  // Success.
  Status() = default;

  // A failure with error number `error` (EIO when it is 0, so a failure
  // never reads as success) and, when not empty, the system's own
  // `message` for it.
  static Status failure(int error, std::string message = {}) {
    return Status(error != 0 ? error : EIO, std::move(message));
  }

  // A failure with the calling thread's errno of this moment (EIO when
  // errno is 0, so a failure never reads as success).
  static Status fromErrno();

  bool ok() const { return error_ == 0; }
  // The error number; 0 on success.
  int error() const { return error_; }
  // The system's message, else the error number's standard text; empty on
  // success.
  std::string message() const;

 private:
  Status(int error, std::string message) : error_(error), message_(std::move(message)) {}

  int error_ = 0;
  std::string message_;
};

}  // namespace vx::os
