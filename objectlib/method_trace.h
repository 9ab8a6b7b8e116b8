// Entry and exit records of a traced object-library method.
//
// The exit record carries the object's reason code as it stands when the
// method returns, so the guard reads it in its destructor, after every return
// statement has set the codes. Thread-safety: as the traced object.
#pragma once

#include "objectlib/error.h"
#include "support/trace.h"

namespace ivx {

// Component number of the object library in its trace labels.
inline constexpr int kTraceComponent = 31;

class MethodTrace {
 public:
  MethodTrace(int method, const IvxError& object) : method_(method), object_(object) {
    ivxMethodEntry(kTraceComponent, method_);
  }
  ~MethodTrace() { ivxMethodExit(kTraceComponent, method_, object_.reasonCode()); }
  MethodTrace(const MethodTrace&) = delete;
  MethodTrace& operator=(const MethodTrace&) = delete;

 private:
  int method_;
  const IvxError& object_;
};

}  // namespace ivx
